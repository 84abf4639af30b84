import { describe, expect, it } from "vitest";
import { MINUTE_CHOICES, minutesLabel } from "./minutes";

describe("minutes labels", () => {
  it("offers the five choices in order, labelled as on their buttons", () => {
    expect(MINUTE_CHOICES.map(minutesLabel)).toEqual(["15m", "30m", "1h", "1.5h", "2h"]);
  });

  it.each([
    [0, "0m"],
    [45, "45m"],
    [59, "59m"],
    [60, "1h"],
    [75, "1.25h"],
    [100, "1.67h"],
    [135, "2.25h"],
    [150, "2.5h"],
    [165, "2.75h"],
    [600, "10h"],
    [61, "1.02h"],
  ])("%i minutes read %s", (minutes, label) => {
    expect(minutesLabel(minutes)).toBe(label);
  });
});
