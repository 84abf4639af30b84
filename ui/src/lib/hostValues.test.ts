import { describe, expect, it } from "vitest";
import { hostTimeOfDay, localDayOf, matchedClientId, parseHostDateTime } from "./hostValues";

// The suite runs in America/New_York (vitest.config.mts): UTC-5 in winter, UTC-4 in summer.
describe("reading host times", () => {
  it.each([
    // text, the moment as UTC ISO text
    ["2024-01-08T09:00:00.0000000", "2024-01-08T14:00:00.000Z"],
    ["2024-01-08T09:00:00.1234567", "2024-01-08T14:00:00.123Z"],
    ["2024-01-08T09:00:00", "2024-01-08T14:00:00.000Z"],
    ["2024-01-08T09:00", "2024-01-08T14:00:00.000Z"],
    ["2024-07-08T09:00:00.0000000", "2024-07-08T13:00:00.000Z"],
    ["2024-01-08T09:00:00.0000000+01:00", "2024-01-08T08:00:00.000Z"],
    ["2024-01-08T09:00:00.0000000-08:00", "2024-01-08T17:00:00.000Z"],
    ["2024-01-08T09:00:00.0000000+0530", "2024-01-08T03:30:00.000Z"],
    ["2024-01-08T09:00:00Z", "2024-01-08T09:00:00.000Z"],
    ["0099-03-01T12:00:00Z", "0099-03-01T12:00:00.000Z"],
  ])("%s is %s", (text, utc) => {
    expect(parseHostDateTime(text)?.toISOString()).toBe(utc);
  });

  it.each([
    [""],
    ["   "],
    ["2024-01-08"],
    ["yesterday"],
    ["2024-02-30T09:00:00"],
    ["2024-13-01T09:00:00"],
    ["2024-01-08T24:00:00"],
    ["2024-01-08T09:60:00"],
    ["2024-01-08T09:00:00+25:00"],
    ["2024-01-08T09:00:00.0000000 trailing"],
  ])("%j is no date and time", (text) => {
    expect(parseHostDateTime(text)).toBeNull();
  });

  it("takes null and undefined as unreadable", () => {
    expect(parseHostDateTime(null)).toBeNull();
    expect(parseHostDateTime(undefined)).toBeNull();
  });
});

describe("the local day of a host time", () => {
  const now = new Date(2025, 4, 20, 15, 0);

  it.each([
    // Late evening in UTC+1 is still that day here; late evening here without offset stays local.
    ["2025-03-05T23:30:00.0000000", "2025-03-05"],
    ["2025-03-06T02:30:00.0000000+01:00", "2025-03-05"],
    ["2025-03-06T03:30:00.0000000Z", "2025-03-05"],
    ["2025-03-06T05:30:00.0000000Z", "2025-03-06"],
  ])("%s falls on %s", (text, day) => {
    expect(localDayOf(text, now)).toBe(day);
  });

  it.each([[""], ["garbage"], [null]])("%j falls on today, never NaN-NaN-NaN", (text) => {
    expect(localDayOf(text, now)).toBe("2025-05-20");
  });

  it("writes the time of day in US English, nothing for an unreadable text", () => {
    expect(hostTimeOfDay("2025-03-05T14:05:00.0000000")).toMatch(/^2:05\sPM$/);
    expect(hostTimeOfDay("2025-03-05T09:00:00.0000000")).toMatch(/^9:00\sAM$/);
    expect(hostTimeOfDay("")).toBe("");
  });
});

describe("the matched client", () => {
  it.each([
    [7, 7],
    [null, null],
    [0, null],
  ])("%j gives %j", (id, expected) => {
    expect(matchedClientId({ matched_client_id: id })).toBe(expected);
  });
});
