import { describe, expect, it } from "vitest";
import {
  fieldTime,
  hostMinutes,
  pressedValue,
  steppedTime,
  switchOn,
  timePartAt,
  typedTime,
  workHourToSave,
  workTime,
} from "./settingsRules";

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

describe("a work hour as the host's reminder reads it and as a time field shows it", () => {
  it.each([
    ["08:00", 480, "08:00"],
    ["8:00", 480, "08:00"],
    ["7:5", 425, "07:05"],
    ["+8:+30", 510, "08:30"],
    ["0008:00", 480, "08:00"],
    ["23:59", 1439, "23:59"],
    ["24:00", 1440, ""],
    ["25:99", 1599, ""],
    ["12:60", 780, ""],
    ["", 0, ""],
    ["8", 0, ""],
    [" 8:00", 0, ""],
    ["8:00 ", 0, ""],
    ["08:00:00", 0, ""],
    ["-1:00", 0, ""],
    ["8:", 0, ""],
    ["4294967296:00", 0, ""],
  ])("%j is %i minutes to the host and shows %j", (text, minutes, shown) => {
    expect(hostMinutes(text)).toBe(minutes);
    expect(fieldTime(text)).toBe(shown);
  });
});

describe("a work hour left while its last save may wait in the host's queue", () => {
  // sent: what the field last sent (null: nothing, or the last one refused).
  it.each([
    { stored: "08:00", answered: true, sent: "09:00", value: "08:00", saved: "08:00" },
    { stored: "08:00", answered: true, sent: "", value: "08:00", saved: "08:00" },
    { stored: "08:00", answered: true, sent: "", value: "", saved: null },
    { stored: "08:00", answered: true, sent: "09:00", value: "09:00", saved: null },
    { stored: "25:99", answered: true, sent: "10:00", value: "10:00", saved: null },
    { stored: "08:00", answered: false, sent: "09:00", value: "09:00", saved: null },
  ])("stored $stored, answered $answered, sent $sent, left with $value: saves $saved", (leave) => {
    expect(workHourToSave({ ...leave, touched: true })).toBe(leave.saved);
  });
});

describe("a work hour as typed", () => {
  it.each([
    ["0930", "09:30"],
    ["930", "09:30"],
    ["9:30", "09:30"],
    ["09:30", "09:30"],
    [" 09:30 ", "09:30"],
    ["1815", "18:15"],
    ["0000", "00:00"],
    ["2359", "23:59"],
    ["9", "09:00"],
    ["17", "17:00"],
    ["", ""],
    ["  ", ""],
    ["2400", null],
    ["24:00", null],
    ["25", null],
    ["9:75", null],
    ["975", null],
    ["9:5", null],
    ["9.30", null],
    ["9:30 am", null],
    ["12345", null],
    ["09:30:00", null],
    [":30", null],
    ["-9:30", null],
    ["abc", null],
    ["\u0669:30", null], // an Arabic-Indic nine
  ])("%j means %j", (text, time) => {
    expect(typedTime(text)).toBe(time);
  });

  it.each([
    ["09:30", 0, "hour"],
    ["09:30", 2, "hour"],
    ["09:30", 3, "minute"],
    ["9:30", 1, "hour"],
    ["9:30", 2, "minute"],
    ["930", 1, "hour"],
    ["930", 2, "minute"],
    ["0930", 2, "hour"],
    ["0930", 3, "minute"],
    ["9", 1, "hour"],
  ] as const)("%j with the caret at %i steps the %s", (text, caret, part) => {
    expect(timePartAt(text, caret)).toBe(part);
  });

  it.each([
    ["09:30", "hour", 1, "10:30"],
    ["23:30", "hour", 1, "00:30"],
    ["00:30", "hour", -1, "23:30"],
    ["10:00", "minute", -1, "10:59"],
    ["10:59", "minute", 1, "10:00"],
    ["930", "minute", 1, "09:31"],
    ["", "hour", 1, null],
    ["25:00", "hour", 1, null],
  ] as const)("%j stepped in the %s by %i is %j", (text, part, by, stepped) => {
    expect(steppedTime(text, part, by)).toBe(stepped);
  });
});
