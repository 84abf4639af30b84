import { describe, expect, it } from "vitest";
import { pressedValue, switchOn, workTime } from "./settingsRules";

describe("a host switch", () => {
  it.each([
    [undefined, true],
    ["true", true],
    ["false", false],
    ["FALSE", false],
    ["True", false],
    ["0", false],
    ["1", false],
    ["", false],
    [" true", false],
  ])("stored %j shows %s", (stored, on) => {
    const settings: Record<string, string> = stored === undefined ? {} : { reminder_enabled: stored };
    expect(switchOn(settings, "reminder_enabled")).toBe(on);
  });

  it("stores the opposite of what it shows", () => {
    expect(pressedValue(true)).toBe("false");
    expect(pressedValue(false)).toBe("true");
  });
});

describe("a work hour", () => {
  it.each([
    [{}, "08:00"],
    [{ work_start: "" }, ""],
    [{ work_start: "09:30" }, "09:30"],
  ])("%j reads %j", (settings, shown) => {
    expect(workTime(settings, "work_start", "08:00")).toBe(shown);
  });
});
