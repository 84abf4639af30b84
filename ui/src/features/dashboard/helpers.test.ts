import { describe, expect, it } from "vitest";
import type { DayEntry, NoteTemplate, WeekView } from "@/lib/types";
import { fromISODate } from "@/lib/utils";
import { msUntilNextMidnight } from "./dayRoll";
import { copyText, formatHours, hoursOrDefault, hoursOrZero } from "./format";
import { omniKeyAction, type OmniKey, type OmniKeyContext, type OmniStep } from "./omniKeys";
import { entryTemplateSuggestions, expandShortcode, panelTemplateSuggestions } from "./templates";
import { entryColor, shownDays, tint, viewOfShownWeek } from "./week";

// Runs in America/New_York (vitest.config.mts): 2025-03-09 has 23 hours, 2025-11-02 has 25.

const T = (id: number, content: string, shortcode: string | null): NoteTemplate => ({ id, content, shortcode });
const TEMPLATES = [
  T(1, "Client call", "call"),
  T(2, "Emails and admin", null),
  T(3, "Mt. Hood site visit", "site"),
  T(4, "Sprint planning", "mtg"),
  T(5, "Weekly sync meeting", "MTG"),
];

describe("expandShortcode", () => {
  it.each([
    ["/mtg", "Sprint planning"],
    ["MTG", "Sprint planning"], // case-insensitive; the first template in store order wins
    ["  mtg  ", "Sprint planning"],
    ["/Call", "Client call"],
    ["mtg please", "mtg please"],
    ["/", "/"],
    ["", ""],
    ["   ", "   "],
    [" notes kept as typed ", " notes kept as typed "],
    ["//mtg", "//mtg"], // only one leading slash is dropped
    ["/ mtg", "/ mtg"],
  ])("%j becomes %j", (notes, expected) => {
    expect(expandShortcode(notes, TEMPLATES)).toBe(expected);
  });

  it("leaves the notes alone without templates", () => {
    expect(expandShortcode("/mtg", [])).toBe("/mtg");
  });
});

describe("template suggestions", () => {
  const ids = (ts: NoteTemplate[]) => ts.map((t) => t.id);

  it.each([
    // notes, search entry, quick-log panel
    ["/MT", [4, 5], [3, 4, 5]], // the entry keeps the slash for content, so "Mt. Hood" is the panel's only
    ["mt", [3, 4, 5], [3, 4, 5]],
    ["call", [1], [1]],
    ["admin", [2], [2]],
    ["  ", [], []],
    ["nothing like it", [], []],
    ["/", [1, 3, 4, 5], [1, 2, 3, 4]], // every shortcode begins with nothing; every content holds nothing
  ])("%j: entry %j, panel %j", (notes, entry, panel) => {
    expect(ids(entryTemplateSuggestions(notes as string, TEMPLATES))).toEqual(entry);
    expect(ids(panelTemplateSuggestions(notes as string, TEMPLATES))).toEqual(panel);
  });

  it("lists at most five in the entry and four in the panel, in store order", () => {
    const many = Array.from({ length: 7 }, (_, i) => T(i + 1, `note ${i + 1}`, null));
    expect(ids(entryTemplateSuggestions("note", many))).toEqual([1, 2, 3, 4, 5]);
    expect(ids(panelTemplateSuggestions("note", many))).toEqual([1, 2, 3, 4]);
  });
});

describe("copy texts and hours", () => {
  it.each([
    ["2.25", "note text", true, "2.25 hrs - note text"],
    ["2", "", true, "2 hrs - "],
    ["1.50", "typed as is", true, "1.50 hrs - typed as is"],
    ["2.25", "note text", false, "note text"],
    ["2", "", false, ""],
  ])("%s hours, %j, with hours %s: %j", (hours, notes, include, expected) => {
    expect(copyText(hours, notes, include)).toBe(expected);
  });

  it.each([
    [2, "2"],
    [1.5, "1.5"],
    [0.25, "0.25"],
    [7.33, "7.33"],
    [1234.5, "1234.5"],
  ])("%s hours read %s", (n, text) => {
    expect(formatHours(n)).toBe(text);
  });

  it.each([
    ["", 1, 1],
    ["0", 0.5, 0.5],
    ["abc", 1, 1],
    ["2.5", 1, 2.5],
    ["30", 1, 30], // no bound beyond the default
    ["-1", 1, -1],
    ["1,5", 1, 1.5],
    [" 0,75 ", 1, 0.75],
    ["0,0", 0.5, 0.5],
    [",5", 1, 0.5],
    ["1,", 0.5, 1],
    ["+2", 1, 2],
    ["-0", 0.5, 0.5],
    ["1,2,3", 0.5, 0.5],
    ["0x10", 1, 1],
    ["0b11", 1, 1],
    ["0o7", 0.5, 0.5],
    ["1e3", 1, 1],
    ["Infinity", 1, 1],
    ["1:30", 1, 1],
    ["1.2.3", 0.5, 0.5],
    ["5h", 1, 1],
  ])("the hours text %j with default %s logs %s", (text, fallback, hours) => {
    expect(hoursOrDefault(text, fallback)).toBe(hours);
  });

  it.each([
    ["", 0],
    ["x", 0],
    ["1.50", 1.5],
    ["1,50", 1.5],
    [",5", 0.5],
    ["2,", 2],
    ["-1,5", -1.5],
    ["1,2,3", 0],
    ["0x2", 0],
    ["1e3", 0],
    ["Infinity", 0],
    ["1:30", 0],
    ["2h", 0],
  ])("an edited hours text %j saves %s", (text, hours) => {
    expect(hoursOrZero(text)).toBe(hours);
  });
});

describe("msUntilNextMidnight", () => {
  const H = 3_600_000;
  it.each([
    ["an ordinary night", new Date(2025, 5, 10, 23, 0), 1 * H],
    ["the spring day of 23 hours", new Date(2025, 2, 9, 0, 0), 23 * H],
    ["the autumn day of 25 hours", new Date(2025, 10, 2, 0, 0), 25 * H],
    ["the year end", new Date(2025, 11, 31, 12, 0), 12 * H],
  ])("%s", (_what, now, ms) => {
    expect(msUntilNextMidnight(now)).toBe(ms);
  });
});

describe("shown days", () => {
  const entry = (client_id: number | null, preset_id: number | null, name: string): DayEntry => ({
    client_id, preset_id, client_name: name, total_hours: 1, notes_joined: "", log_ids: [1], log_entries: [], date: "",
  });
  const week: WeekView = {
    week_start: "2025-12-28",
    week_end: "2026-01-03",
    total_hours: 9,
    days: ["2025-12-28", "2025-12-29", "2025-12-30", "2025-12-31", "2026-01-01", "2026-01-02", "2026-01-03"].map(
      (date) => ({ date, label: "", total_hours: 3, entries: [entry(1, null, "Acme"), entry(2, null, "Globex"),
        entry(null, 7, "Admin"), entry(null, null, "Unknown")] }),
    ),
  };
  const none = { clients: new Set<number>(), presets: new Set<number>() };

  it("drops Sunday and Saturday when weekends are hidden, across the year end", () => {
    expect(shownDays(week, true, none).map((d) => d.date)).toEqual([
      "2025-12-29", "2025-12-30", "2025-12-31", "2026-01-01", "2026-01-02",
    ]);
    expect(shownDays(week, false, none)).toHaveLength(7);
  });

  it.each([
    ["one client", [1], [], ["Acme"]],
    ["two clients", [1, 2], [], ["Acme", "Globex"]],
    ["one preset", [], [7], ["Admin"]],
    ["a client and a preset", [2], [7], ["Globex", "Admin"]],
  ])("filtering by %s keeps only those rows; no row without ids", (_what, c, p, names) => {
    const days = shownDays(week, false, { clients: new Set(c), presets: new Set(p) });
    expect(days).toHaveLength(7);
    expect(days[0].entries.map((e) => e.client_name)).toEqual(names);
    expect(days[0].total_hours).toBe(3); // the day's total still counts everything
  });

  it("uses a week view only when it is the shown week's", () => {
    expect(viewOfShownWeek(week, fromISODate("2025-12-28"))).toBe(week);
    expect(viewOfShownWeek(week, fromISODate("2026-01-04"))).toBeNull();
    expect(viewOfShownWeek(null, fromISODate("2025-12-28"))).toBeNull();
  });

  it.each([
    ["a client without a colour, id 10", "#f59e0b", entry(10, null, "X"), []],
    ["a client with its own colour", "#123456", entry(2, null, "Globex"), [{ id: 2, color: "#123456" }]],
    ["a preset's row", "#2dd4bf", entry(null, 7, "Admin"), []],
    ["a row with neither", "#2dd4bf", entry(null, null, "Unknown"), []],
  ])("%s is drawn in %s", (_what, color, e, clients) => {
    expect(entryColor(e, clients as never)).toBe(color);
  });

  it("tints six-digit colours with the alpha byte and mixes others", () => {
    expect(tint("#ec4899", "20")).toBe("#ec489920");
    expect(tint("red", "20")).toBe("color-mix(in srgb, red 12.5%, transparent)");
  });
});

describe("the search entry's keys", () => {
  const ctx = (over: Partial<OmniKeyContext> = {}): OmniKeyContext => ({
    listShown: true, results: 3, suggestions: 0, suggestionHighlight: -1, ...over,
  });
  const tab: OmniKey = { key: "Tab", code: "Tab" };
  // Shift+Tab as the web view reports it: no key name, but the code.
  const shiftTab: OmniKey = { key: "Unidentified", code: "Tab", shiftKey: true };
  const shiftTabNamed: OmniKey = { key: "Tab", code: "Tab", shiftKey: true };
  const key = (k: string, shiftKey = false): OmniKey => ({ key: k, code: k, shiftKey });
  const withTemplates = ctx({ suggestions: 2, suggestionHighlight: 0 });

  it.each<[OmniStep, string, OmniKey, OmniKeyContext, string | null]>([
    ["search", "Tab with a shown list", tab, ctx(), "next-result"],
    ["search", "Shift+Tab with a shown list", shiftTab, ctx(), "prev-result"],
    ["search", "Shift+Tab named Tab", shiftTabNamed, ctx(), "prev-result"],
    ["search", "Tab without a shown list", tab, ctx({ listShown: false }), null],
    ["search", "Tab without results", tab, ctx({ results: 0 }), null],
    ["search", "Shift+Tab without a shown list", shiftTab, ctx({ listShown: false }), null],
    ["search", "Down", key("ArrowDown"), ctx(), "down"],
    ["search", "Up", key("ArrowUp"), ctx(), "up"],
    ["search", "Enter with results", key("Enter"), ctx(), "choose"],
    ["search", "Enter with results behind a closed list", key("Enter"), ctx({ listShown: false }), "choose"],
    ["search", "Enter without results", key("Enter"), ctx({ results: 0 }), null],
    ["search", "Escape", key("Escape"), ctx(), "close-list"],
    ["search", "a letter", key("a"), ctx(), null],
    ["hours", "Enter", key("Enter"), ctx(), "to-notes"],
    ["hours", "Tab", tab, ctx(), "to-notes"],
    ["hours", "Shift+Tab", shiftTab, ctx(), "to-search"],
    ["hours", "Shift+Tab named Tab", shiftTabNamed, ctx(), "to-search"],
    ["hours", "Escape", key("Escape"), ctx(), "reset"],
    ["hours", "Up (left to the number field)", key("ArrowUp"), ctx(), null],
    ["notes", "Tab with templates", tab, withTemplates, "next-template"],
    ["notes", "Shift+Tab with templates", shiftTab, withTemplates, "prev-template"],
    ["notes", "Shift+Tab without templates", shiftTab, ctx(), "to-hours"],
    ["notes", "Shift+Tab named Tab without templates", shiftTabNamed, ctx(), "to-hours"],
    ["notes", "Tab without templates", tab, ctx(), null],
    ["notes", "Enter with a highlighted template", key("Enter"), withTemplates, "take-template"],
    ["notes", "Enter with templates but no highlight", key("Enter"), ctx({ suggestions: 2 }), "log"],
    ["notes", "Enter without templates", key("Enter"), ctx(), "log"],
    ["notes", "Shift+Enter", key("Enter", true), ctx(), null],
    ["notes", "Shift+Enter with templates", key("Enter", true), withTemplates, null],
    ["notes", "Escape with templates", key("Escape"), withTemplates, "close-templates"],
    ["notes", "Escape without templates", key("Escape"), ctx(), "reset"],
  ])("%s: %s", (step, _what, e, c, action) => {
    expect(omniKeyAction(step, e, c)).toBe(action);
  });
});
