import { afterEach, describe, expect, it, vi } from "vitest";
import {
  addDays,
  cn,
  copyToClipboard,
  formatDayLabel,
  formatWeekRange,
  fromISODate,
  getClientColor,
  getWeekStart,
  readDecimal,
  stepDecimal,
  toISODate,
  uid,
} from "./utils";

const ZONE = process.env.TZ;

// Node re-reads TZ when it is assigned, so each case can run in several zones.
function inZones(zones: string[], fn: (zone: string) => void) {
  try {
    for (const z of zones) {
      process.env.TZ = z;
      fn(z);
    }
  } finally {
    process.env.TZ = ZONE;
  }
}

const ZONES = ["America/New_York", "Europe/Berlin", "Australia/Sydney", "Pacific/Auckland", "UTC"];

describe("local calendar dates", () => {
  it("runs in zones that really differ", () => {
    const offsets: number[] = [];
    inZones(ZONES, () => offsets.push(new Date(2025, 0, 15).getTimezoneOffset()));
    expect(offsets).toEqual([300, -60, -660, -780, 0]);
  });

  it("writes the local date, not the universal-time one", () => {
    // 23:30 in New York is already the next day in universal time.
    const late = new Date(2025, 2, 5, 23, 30);
    expect(late.toISOString().slice(0, 10)).toBe("2025-03-06");
    expect(toISODate(late)).toBe("2025-03-05");
    inZones(ZONES, () => {
      expect(toISODate(new Date(2025, 2, 5, 23, 30))).toBe("2025-03-05");
      expect(toISODate(new Date(2025, 2, 5, 0, 15))).toBe("2025-03-05");
    });
  });

  it("pads month and day but not the year", () => {
    expect(toISODate(new Date(2025, 0, 9))).toBe("2025-01-09");
    expect(toISODate(new Date(2025, 11, 31))).toBe("2025-12-31");
    const y = new Date(2025, 0, 1);
    y.setFullYear(987);
    expect(toISODate(y)).toBe("987-01-01");
  });

  it("reads two-digit years as written, not as the 1900s", () => {
    inZones(ZONES, () => {
      for (const s of ["50-06-15", "0-02-29", "4-02-29", "99-12-31"]) {
        const d = fromISODate(s);
        expect([d.getHours(), d.getMinutes()]).toEqual([0, 0]);
        expect(toISODate(d)).toBe(s);
      }
    });
    expect(fromISODate("0050-06-15").getFullYear()).toBe(50);
    expect(Number.isNaN(fromISODate("50-x-01").getTime())).toBe(true);
  });

  it("reads YYYY-MM-DD as local midnight and round-trips", () => {
    inZones(ZONES, () => {
      for (const s of ["2025-03-09", "2025-11-02", "2024-02-29", "2025-12-31", "2026-01-01"]) {
        const d = fromISODate(s);
        expect([d.getHours(), d.getMinutes(), d.getSeconds(), d.getMilliseconds()]).toEqual([0, 0, 0, 0]);
        expect(toISODate(d)).toBe(s);
      }
    });
  });

  it.each([["2025-03"], ["2025"], [""], ["abcd-ef-gh"], ["2025-x-01"], ["2025--01"]])(
    "gives an invalid date for %j",
    (s) => {
      const d = fromISODate(s);
      expect(Number.isNaN(d.getTime())).toBe(true);
      expect(toISODate(d)).toBe("NaN-NaN-NaN");
    },
  );
});

describe("week starts", () => {
  it.each([
    // [day, its week's Sunday]
    ["2025-03-08", "2025-03-02"], // Saturday
    ["2025-03-02", "2025-03-02"], // Sunday itself
    ["2025-03-03", "2025-03-02"],
    ["2025-03-12", "2025-03-09"], // after the spring change (US 9 March)
    ["2025-11-04", "2025-11-02"], // after the autumn change (US 2 November)
    ["2026-01-01", "2025-12-28"], // across the year end
    ["2025-04-06", "2025-04-06"], // southern-hemisphere change day
    ["2024-03-01", "2024-02-25"], // leap year
  ])("week of %s starts %s", (day, sunday) => {
    inZones(ZONES, () => {
      const d = fromISODate(day);
      d.setHours(17, 45, 12, 345);
      const ws = getWeekStart(d);
      expect(toISODate(ws)).toBe(sunday);
      expect(ws.getDay()).toBe(0);
      expect([ws.getHours(), ws.getMinutes(), ws.getSeconds(), ws.getMilliseconds()]).toEqual([0, 0, 0, 0]);
      // the argument is left alone
      expect(d.getHours()).toBe(17);
    });
  });

  it("uses now when no date is given", () => {
    vi.useFakeTimers();
    try {
      vi.setSystemTime(new Date(2025, 6, 17, 9, 0));
      expect(toISODate(getWeekStart())).toBe("2025-07-13");
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("addDays", () => {
  it.each([
    ["2025-01-31", 1, "2025-02-01"],
    ["2025-03-02", -7, "2025-02-23"],
    ["2025-01-02", -7, "2024-12-26"],
    ["2025-12-28", 7, "2026-01-04"],
    ["2025-03-02", 7, "2025-03-09"],
    ["2025-03-09", -7, "2025-03-02"],
    ["2025-11-02", 7, "2025-11-09"],
    ["2025-10-26", 7, "2025-11-02"],
    ["2024-02-28", 1, "2024-02-29"],
  ])("%s %+d days is %s, at the same time of day", (from, n, to) => {
    inZones(ZONES, () => {
      const d = fromISODate(from);
      d.setHours(10, 30);
      const r = addDays(d, n);
      expect(toISODate(r)).toBe(to);
      expect([r.getHours(), r.getMinutes()]).toEqual([10, 30]);
      expect(toISODate(d)).toBe(from);
    });
  });

  it("steps a week back in calendar days, not 168 hours, across the spring change", () => {
    const ws = fromISODate("2025-03-16");
    const prev = addDays(ws, -7);
    expect(toISODate(prev)).toBe("2025-03-09");
    expect(prev.getHours()).toBe(0);
    // the two midnights are 167 hours apart in New York
    expect((ws.getTime() - prev.getTime()) / 3_600_000).toBe(167);
  });
});

describe("labels", () => {
  it.each([
    ["2025-03-02", "Sunday, Mar 2"],
    ["2025-03-09", "Sunday, Mar 9"],
    ["2025-12-31", "Wednesday, Dec 31"],
    ["2026-01-01", "Thursday, Jan 1"],
  ])("day label of %s is %s", (iso, label) => {
    inZones(ZONES, () => expect(formatDayLabel(iso)).toBe(label));
  });

  it.each([
    ["2025-03-02", "2025-03-08", "Mar 2 – Mar 8, 2025"],
    ["2025-12-28", "2026-01-03", "Dec 28 – Jan 3, 2026"],
    ["2025-03-30", "2025-04-05", "Mar 30 – Apr 5, 2025"],
  ])("week range %s..%s reads %s", (a, b, text) => {
    inZones(ZONES, () => expect(formatWeekRange(fromISODate(a), fromISODate(b))).toBe(text));
  });
});

describe("client colours", () => {
  it("cycles the eight palette colours by id", () => {
    const palette = ["#2dd4bf", "#6366f1", "#f59e0b", "#ec4899", "#10b981", "#f97316", "#8b5cf6", "#06b6d4"];
    for (let i = 0; i < 24; i++) expect(getClientColor(i)).toBe(palette[i % 8]);
    expect(getClientColor(0)).toBe("#2dd4bf");
    expect(getClientColor(9)).toBe("#6366f1");
  });
});

describe("cn", () => {
  it("joins texts, numbers, nested lists and objects, skipping false-like values", () => {
    expect(cn("a", 0, null, undefined, false, "", ["b", ["c", { d: true, e: false }]], 7)).toBe("a b c d 7");
  });

  it("keeps only the later of two conflicting utilities", () => {
    expect(cn("glass rounded-card p-4", "p-2")).toBe("glass rounded-card p-2");
    expect(cn("text-text-muted", "text-teal")).toBe("text-teal");
    expect(cn("hover:bg-white/5 bg-teal/10", "hover:bg-teal/20")).toBe("bg-teal/10 hover:bg-teal/20");
  });

  it("lets a whole-group utility remove a part of it, not the other way round", () => {
    expect(cn("px-3 py-1", "p-4")).toBe("p-4");
    expect(cn("p-4", "px-3")).toBe("p-4 px-3");
  });

  it("keeps font size and text colour apart, and the theme's own classes unchanged", () => {
    expect(cn("text-xs text-text-primary", "text-sm")).toBe("text-text-primary text-sm");
    expect(cn("glass no-select omni-focused", "rounded-card", "glass")).toBe("glass no-select omni-focused rounded-card glass");
    expect(cn("shadow-card rounded-btn", "shadow-black/50 rounded-lg")).toBe("shadow-card rounded-btn shadow-black/50 rounded-lg");
    // a real shadow colour is still merged
    expect(cn("shadow-teal/20", "shadow-black/50")).toBe("shadow-black/50");
  });
});

describe("clipboard and ids", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it("writes plain text through the asynchronous clipboard and passes a refusal on", async () => {
    const writeText = vi.fn().mockResolvedValueOnce(undefined).mockRejectedValueOnce(new Error("denied"));
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    await expect(copyToClipboard("Mon 2h")).resolves.toBeUndefined();
    expect(writeText).toHaveBeenCalledWith("Mon 2h");
    await expect(copyToClipboard("x")).rejects.toThrow("denied");
  });

  it("rejects when there is no clipboard", async () => {
    Object.defineProperty(navigator, "clipboard", { value: undefined, configurable: true });
    await expect(copyToClipboard("x")).rejects.toBeDefined();
  });

  it("makes up to seven base-36 digits from a random fraction", () => {
    const spy = vi.spyOn(Math, "random");
    spy.mockReturnValueOnce(0.123456789);
    expect(uid()).toBe((0.123456789).toString(36).slice(2, 9));
    spy.mockReturnValueOnce(0.5);
    expect(uid()).toBe("i");
    spy.mockRestore();
    for (let i = 0; i < 200; i++) expect(uid()).toMatch(/^[0-9a-z]{0,7}$/);
  });
});

describe("typed decimals", () => {
  it.each([
    // text, the whole text read, its leading number read
    ["1,5", 1.5, 1.5],
    ["1.5", 1.5, 1.5],
    ["2", 2, 2],
    ["0,25", 0.25, 0.25],
    [" 1,5 ", 1.5, 1.5],
    ["\t2.5\u00a0", 2.5, 2.5],
    [".5", 0.5, 0.5],
    [",5", 0.5, 0.5],
    ["5.", 5, 5],
    ["1,", 1, 1],
    ["007", 7, 7],
    // an optional sign before the digits, none after them or apart from them
    ["+5", 5, 5],
    ["-5", -5, -5],
    ["-1,5", -1.5, -1.5],
    ["-.5", -0.5, -0.5],
    ["-0", 0, 0],
    ["- 5", NaN, NaN],
    ["5-", NaN, 5],
    ["+-5", NaN, NaN],
    // what the script's own readers take and a typed decimal is not
    ["0x10", NaN, 0],
    ["0b11", NaN, 0],
    ["0o7", NaN, 0],
    ["1e3", NaN, 1],
    ["1E-2", NaN, 1],
    ["Infinity", NaN, NaN],
    ["-Infinity", NaN, NaN],
    ["NaN", NaN, NaN],
    ["9".repeat(400), NaN, NaN], // beyond any real: the host would store no number
    ["1_000", NaN, 1],
    ["\uff15", NaN, NaN], // a full-width 5
    // more than a number
    ["12h", NaN, 12],
    ["12,5h", NaN, 12.5],
    ["1:30", NaN, 1],
    ["1 ,5", NaN, 1],
    ["1 000", NaN, 1],
    ["1.2.3", NaN, 1.2],
    ["1,5,0", NaN, 1.5],
    ["1,2,3", NaN, 1.2],
    ["1.2,3", NaN, 1.2],
    ["1,000", 1, 1], // one comma is a decimal comma
    ["abc", NaN, NaN],
    ["h12", NaN, NaN],
    [".", NaN, NaN],
    [",", NaN, NaN],
    ["+", NaN, NaN],
    ["", NaN, NaN],
    ["   ", NaN, NaN],
  ])("%j reads %s, its leading number %s", (text, whole, leading) => {
    expect(readDecimal(text)).toBe(whole);
    expect(readDecimal(text, { leading: true })).toBe(leading);
  });

  const HOURS = { min: 0.25, max: 24, step: 0.25 };
  const TARGET = { min: 0, step: 0.5 };
  const LEADING = { ...TARGET, leading: true };
  it.each([
    // range, text, up, the text the key leaves (null: no change)
    [HOURS, "", true, "0.25"],
    [HOURS, "", false, "0.25"],
    [HOURS, "abc", true, "0.25"],
    [HOURS, "1,5", true, "1.75"],
    [HOURS, "1.5", false, "1.25"],
    [HOURS, "1.1", true, "1.25"], // off the grid: to the next grid value
    [HOURS, "1.1", false, "1"],
    [HOURS, "0.1", true, "0.25"], // below the range: up to the minimum
    [HOURS, "0.1", false, null],
    [HOURS, "0.25", false, null],
    [HOURS, "23.9", true, "24"],
    [HOURS, "24", true, null],
    [HOURS, "30", false, "24"], // above the range: down to the maximum
    [HOURS, "30", true, null],
    [TARGET, "", true, "0.5"],
    [TARGET, "", false, "0"],
    [TARGET, "0", false, null],
    [TARGET, "-3", true, "0"],
    [TARGET, "-3", false, null],
    [TARGET, "12", true, "12.5"],
    [TARGET, "0.3", true, "0.5"],
    // a text that is no number steps as an empty field does
    [HOURS, "0x10", true, "0.25"],
    [HOURS, "0x10", false, "0.25"],
    [HOURS, "1e3", true, "0.25"],
    [HOURS, "Infinity", false, "0.25"],
    [HOURS, "1:30", true, "0.25"],
    [HOURS, ",5", true, "0.75"],
    [HOURS, "5.", false, "4.75"],
    [HOURS, "+5", true, "5.25"],
    [HOURS, "-5", true, "0.25"],
    [HOURS, "-5", false, null],
    [TARGET, "12h", true, "0.5"],
    [TARGET, "0x10", false, "0"],
    // a field that reads its leading number steps from it
    [LEADING, "12h", true, "12.5"],
    [LEADING, "12h", false, "11.5"],
    [LEADING, "0x10", true, "0.5"],
    [LEADING, "1e3", true, "1.5"],
    [LEADING, "abc", true, "0.5"],
    [LEADING, "abc", false, "0"],
  ])("%j: %j with up %s leaves %j", (range, text, up, next) => {
    expect(stepDecimal(text, up, range)).toBe(next);
  });
});
