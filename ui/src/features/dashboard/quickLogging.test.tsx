import { act, fireEvent, screen, within } from "@testing-library/react";
import { MotionGlobalConfig } from "framer-motion";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { LogEntry } from "@/lib/types";
import { fireEvent as domEvent } from "@testing-library/dom";
import { beforeRedraw } from "@/test/beforeRedraw";
import { deferred } from "@/test/deferred";
import { holdMotion } from "@/test/holdMotion";
import { settle, showDashboard } from "@/test/dashboardWorld";

vi.mock("next/navigation", () => ({
  usePathname: () => "/",
  useRouter: () => ({ push: vi.fn(), replace: vi.fn(), prefetch: vi.fn(), back: vi.fn() }),
}));

// Wednesday 2025-06-11 in America/New_York.
const TODAY = "2025-06-11";

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2025, 5, 11, 10, 0) });
});

afterEach(() => {
  vi.useRealTimers();
});

const show = (data = {}) => showDashboard(data, { fakeTimers: true });
const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const searchField = () => screen.queryByLabelText("Search clients or presets") as HTMLInputElement | null;
const hoursField = () => screen.getByLabelText("Hours") as HTMLInputElement;
const notesField = () => screen.getByLabelText("Notes") as HTMLInputElement;
const toasts = () => within(screen.getByTestId("toast-stack")).queryAllByText(/^Logged/).map((t) => t.textContent);
const refusals = () => within(screen.getByTestId("toast-stack")).queryAllByRole("alert").map((t) => t.textContent);
const key = (el: Element, k: string, extra: Record<string, unknown> = {}) => fireEvent.keyDown(el, { key: k, code: k, ...extra });
const type = (el: HTMLInputElement, text: string) => fireEvent.change(el, { target: { value: text } });
const results = () => within(screen.getByTestId("omni-results")).getAllByRole("option");
const highlighted = (list: HTMLElement[]) => list.findIndex((b) => b.getAttribute("aria-selected") === "true");

/** Ctrl+L, then the query: the search step with its list. */
async function searchFor(text: string) {
  fireEvent.keyDown(window, { key: "l", code: "KeyL", ctrlKey: true });
  type(searchField()!, text);
  await settle();
}

async function toNotes(query: string, hours = "") {
  await searchFor(query);
  key(searchField()!, "Enter");
  if (hours) type(hoursField(), hours);
  key(hoursField(), "Enter");
}

describe("the search entry", () => {
  it("logs a client from the keyboard with a template taken by Tab and Enter", async () => {
    const { bridge, logs } = await show();
    await searchFor("acme");
    expect(document.activeElement).toBe(searchField());
    expect(results().map((b) => b.textContent)).toEqual(["Acmeaka roadrunner↵ select"]);
    key(searchField()!, "Enter");
    expect(document.activeElement).toBe(hoursField());
    expect(screen.getByTitle("Click to change client/preset")).toHaveTextContent("Acme");
    key(hoursField(), "Tab");
    expect(document.activeElement).toBe(notesField());
    expect(screen.getByTitle("Click to change hours")).toHaveTextContent("1h");

    type(notesField(), "c");
    await settle();
    const list = () => within(screen.getByTestId("omni-templates")).getAllByRole("option");
    expect(list().map((b) => b.textContent)).toEqual(["Client call/call", "Weekly sync meeting/mtg"]);
    expect(highlighted(list())).toBe(0);
    key(notesField(), "Tab");
    expect(highlighted(list())).toBe(1);
    key(notesField(), "Tab");
    expect(highlighted(list())).toBe(0);
    key(notesField(), "Tab", { key: "Unidentified", shiftKey: true });
    expect(highlighted(list())).toBe(1);
    key(notesField(), "Enter");
    await settle();
    expect(notesField().value).toBe("Weekly sync meeting");
    expect(screen.queryByTestId("omni-templates")).toBeNull();
    expect(bridge.calls("create_log")).toEqual([]);

    key(notesField(), "Enter");
    await settle();
    expect(logs).toEqual([
      { id: 1, client_id: 1, preset_id: null, date: TODAY, hours: 1, notes: "Weekly sync meeting" },
    ]);
    expect(toasts()).toEqual(["Logged 1h — Acme"]);
    expect(within(screen.getByTestId("toast-stack")).getByRole("button", { name: "UNDO" })).toBeInTheDocument();
    expect(searchField()!.value).toBe("");
    expect(document.activeElement).toBe(searchField());
    // the new row is drawn: the week was re-read
    expect(screen.getAllByTestId("entry-row").map((r) => r.textContent)).toEqual([
      expect.stringContaining("Weekly sync meeting"),
    ]);
  });

  it.each([
    ["a shortcode with spaces around it", " MTG ", "Weekly sync meeting"],
    ["notes that only begin like one", "mtg please", "mtg please"],
    ["no notes", "", ""],
  ])("logs notes given as %s", async (_what, typed, stored) => {
    const { logs } = await show();
    await toNotes("globex", "2.5");
    type(notesField(), typed);
    await settle();
    expect(screen.queryByTestId("omni-templates")).toBeNull();
    key(notesField(), "Enter");
    await settle();
    expect(logs.map((l) => [l.client_id, l.hours, l.notes])).toEqual([[2, 2.5, stored]]);
    expect(toasts()).toEqual(["Logged 2.5h — Globex"]);
  });

  it.each([
    // search, typed hours, what ArrowUp leaves, what ArrowDown leaves, the hours logged (and shown on its button)
    ["initech", "", "0.25", "0.25", 1],
    ["initech", "0", "0.25", "0", 1],
    ["initech", "0,0", "0.25", "0,0", 1],
    ["initech", "1.75", "2", "1.5", 1.75],
    ["initech", "1,5", "1.75", "1.25", 1.5],
    ["initech", " 2,25 ", "2.5", "2", 2.25],
    ["initech", ",5", "0.75", "0.25", 0.5],
    ["initech", ".5", "0.75", "0.25", 0.5],
    ["initech", "5.", "5.25", "4.75", 5],
    ["initech", "+5", "5.25", "4.75", 5],
    ["initech", "-5", "0.25", "-5", -5], // no bound but the default's
    ["initech", "30", "30", "24", 30],
    // no number: the default, and the arrows start as from an empty field
    ["initech", "0x10", "0.25", "0.25", 1],
    ["initech", "0b11", "0.25", "0.25", 1],
    ["initech", "0o7", "0.25", "0.25", 1],
    ["initech", "1e3", "0.25", "0.25", 1],
    ["initech", "Infinity", "0.25", "0.25", 1],
    ["initech", "1:30", "0.25", "0.25", 1],
    ["initech", "abc", "0.25", "0.25", 1],
    ["initech", "1.2.3", "0.25", "0.25", 1],
    ["initech", "1,5,0", "0.25", "0.25", 1],
    ["admin", "abc", "0.25", "0.25", 0.5], // a preset's default duration
    ["admin", "0", "0.25", "0", 0.5],
    ["admin", "1,5", "1.75", "1.25", 1.5],
  ])("%s: an hours text %j steps up to %j and down to %j, and logs %s hours as its button shows", async (
    query, hours, up, down, logged,
  ) => {
    const { logs } = await show();
    await searchFor(query);
    key(searchField()!, "Enter");
    for (const [k, left] of [["ArrowUp", up], ["ArrowDown", down]]) {
      type(hoursField(), hours);
      key(hoursField(), k);
      expect([k, hoursField().value]).toEqual([k, left]);
    }
    type(hoursField(), hours);
    key(hoursField(), "Enter");
    expect(screen.getByTitle("Click to change hours").textContent).toBe(`${logged}h`);
    key(notesField(), "Enter");
    await settle();
    expect(logs.map((l) => l.hours)).toEqual([logged]);
    expect(toasts().map((t) => t!.split(" — ")[0])).toEqual([`Logged ${logged}h`]);
  });

  it("chooses a preset with a default note: hours step with the note, its default duration", async () => {
    const { logs } = await show();
    await searchFor("review");
    key(searchField()!, "Enter");
    key(hoursField(), "Enter");
    expect(notesField().value).toBe("Code review");
    expect(screen.getByTitle("Click to change hours")).toHaveTextContent("2h");
    key(notesField(), "Enter");
    await settle();
    expect(logs).toEqual([{ id: 1, client_id: null, preset_id: 2, date: TODAY, hours: 2, notes: "Code review" }]);
    expect(toasts()).toEqual(["Logged 2h — Review"]);
  });

  it("logs an auto-submit preset the moment it is chosen, and only once", async () => {
    const { bridge } = await show();
    const answer = deferred<unknown>();
    bridge.on("create_log", (a) => answer.promise.then(() => ({ id: 7, ...(a.data as object) })));
    await searchFor("stand");
    expect(within(results()[0]).getByText("auto")).toBeInTheDocument();
    key(searchField()!, "Enter");
    await settle();
    expect(searchField()!.value).toBe("Stand-up");
    key(searchField()!, "Enter"); // the same preset again while the first write runs
    fireEvent.click(results()[0]);
    await settle();
    expect(bridge.calls("create_log")).toEqual([
      { data: { client_id: null, preset_id: 3, date: TODAY, hours: 0.5, notes: "Stand-up" } },
    ]);
    await act(async () => answer.resolve(null));
    await settle();
    expect(toasts()).toEqual(["Logged 0.5h — Stand-up"]);
    expect(searchField()!.value).toBe("");
    expect(screen.queryByLabelText("Hours")).toBeNull();
  });

  it("after a failed auto-submit keeps the preset's name with its results, also on a second failure", async () => {
    const { bridge } = await show();
    bridge.on("create_log", () => {
      throw "database is locked";
    });
    await searchFor("stand");
    for (const attempt of [1, 2]) {
      // the second time the query already is the preset's name, so no new search reopens the list
      key(searchField()!, "Enter");
      await settle();
      expect(bridge.calls("create_log")).toHaveLength(attempt);
      expect(searchField()!.value).toBe("Stand-up");
      expect(results()[0]).toHaveTextContent("Stand-up");
    }
    expect(toasts()).toEqual([]);
    expect(refusals()).toEqual(["database is locked", "database is locked"]);
    expect(screen.queryByLabelText("Hours")).toBeNull();
  });

  it("keeps the template list closed after taking one until the notes change again", async () => {
    await show();
    await toNotes("acme");
    const list = () => screen.queryByTestId("omni-templates");
    const listed = () => within(list()!).getAllByRole("option").map((b) => b.textContent);

    // Taking a template equal to the text changes nothing, so it must hide no later list.
    type(notesField(), "Weekly sync meeting");
    await settle();
    expect(listed()).toEqual(["Weekly sync meeting/mtg"]);
    key(notesField(), "Enter");
    await settle();
    expect(list()).toBeNull();
    type(notesField(), "Weekly sync meetin");
    await settle();
    expect(listed()).toEqual(["Weekly sync meeting/mtg"]);

    // Taking one that changes the text: that change lists nothing, the next one lists again.
    key(notesField(), "Enter");
    await settle();
    expect(notesField().value).toBe("Weekly sync meeting");
    expect(list()).toBeNull();
    expect(document.activeElement).toBe(notesField());
    type(notesField(), "weekly sync");
    await settle();
    expect(listed()).toEqual(["Weekly sync meeting/mtg"]);
  });

  it("lists the templates matching a preset's default note in the notes step", async () => {
    const templates = [
      { id: 1, content: "Client call", shortcode: "call" },
      { id: 3, content: "Code review follow-up", shortcode: "cr" },
      { id: 2, content: "Weekly sync meeting", shortcode: "mtg" },
    ];
    await show({ templates });
    await toNotes("review");
    expect(notesField().value).toBe("Code review");
    expect(within(screen.getByTestId("omni-templates")).getAllByRole("option").map((b) => b.textContent)).toEqual([
      "Code review follow-up/cr",
    ]);
  });

  it("goes back to the search by the label button, the label selected and searched", async () => {
    await show();
    await toNotes("acme", "2");
    fireEvent.click(screen.getByTitle("Click to change client/preset"));
    const field = searchField()!;
    expect(document.activeElement).toBe(field);
    expect([field.value, field.selectionStart, field.selectionEnd]).toEqual(["Acme", 0, 4]);
    expect(results()[0]).toHaveTextContent("Acme");
  });

  it("sends nothing for a second Enter or Log click while create_log runs", async () => {
    const { bridge } = await show();
    const answer = deferred<unknown>();
    bridge.on("create_log", (a) => answer.promise.then(() => ({ id: 3, ...(a.data as object) })));
    await toNotes("acme");
    key(notesField(), "Enter");
    key(notesField(), "Enter");
    fireEvent.click(screen.getByRole("button", { name: "Log" }));
    await settle();
    expect(bridge.calls("create_log")).toHaveLength(1);
    await act(async () => answer.resolve(null));
    await settle();
    expect(toasts()).toEqual(["Logged 1h — Acme"]);
    expect(bridge.calls("create_log")).toHaveLength(1);
  });

  it("resets and shows the toast when the week cannot be re-read after the log", async () => {
    const { bridge, logs } = await show();
    bridge.on("get_week_view", () => {
      throw "database is locked";
    });
    await toNotes("acme");
    key(notesField(), "Enter");
    await settle();
    expect(logs).toHaveLength(1);
    expect(toasts()).toEqual(["Logged 1h — Acme"]);
    expect(searchField()!.value).toBe("");
    key(searchField()!, "Enter");
    await settle();
    expect(bridge.calls("create_log")).toHaveLength(1);
  });

  it("keeps the entry after a failed log, with a toast of the host's text, so that Enter tries again", async () => {
    const { bridge, logs } = await show();
    bridge.on("create_log", () => {
      throw "FOREIGN KEY constraint failed";
    });
    await toNotes("acme", "2");
    type(notesField(), "first try");
    key(notesField(), "Enter");
    await settle();
    expect(toasts()).toEqual([]);
    expect(refusals()).toEqual(["FOREIGN KEY constraint failed"]);
    expect(notesField().value).toBe("first try");
    bridge.on("create_log", (a) => {
      logs.push({ id: 1, ...(a.data as Omit<LogEntry, "id">) });
      return logs[0];
    });
    key(notesField(), "Enter");
    await settle();
    expect(logs.map((l) => [l.hours, l.notes])).toEqual([[2, "first try"]]);
  });

  it("moves back and forth: Shift+Tab as the web view reports it, the label and hours buttons, Escape", async () => {
    await show();
    await toNotes("acme", "3");
    type(notesField(), "kept");
    const shiftTab = { key: "Unidentified", code: "Tab", shiftKey: true };
    fireEvent.keyDown(notesField(), shiftTab);
    expect(document.activeElement).toBe(hoursField());
    expect(hoursField().value).toBe("3");
    fireEvent.keyDown(hoursField(), shiftTab);
    expect(searchField()!.value).toBe("Acme");
    expect(document.activeElement).toBe(searchField());
    expect(results()).toHaveLength(1); // the search ran on the label
    key(searchField()!, "Enter");
    expect(hoursField().value).toBe("3"); // the typed hours stayed
    key(hoursField(), "Enter");
    expect(notesField().value).toBe("kept");
    fireEvent.click(screen.getByTitle("Click to change hours"));
    expect(document.activeElement).toBe(hoursField());
    key(hoursField(), "Escape");
    await settle();
    expect(searchField()!.value).toBe("");
    expect(document.activeElement).toBe(searchField());
    await searchFor("acme");
    key(searchField()!, "Enter");
    key(hoursField(), "Enter");
    expect(screen.queryByLabelText("Hours")).toBeNull();
    // the reset emptied the hours: the notes step shows the default
    expect(screen.getByTitle("Click to change hours")).toHaveTextContent("1h");
    expect(notesField().value).toBe("");
  });

  it("moves the highlight with Tab, Shift+Tab and the arrows; Escape closes the list", async () => {
    await show();
    await searchFor("e"); // several clients and presets
    const n = results().length;
    expect(n).toBeGreaterThan(2);
    key(searchField()!, "ArrowUp");
    expect(highlighted(results())).toBe(0);
    key(searchField()!, "Tab", { key: "Unidentified", shiftKey: true });
    expect(highlighted(results())).toBe(n - 1);
    key(searchField()!, "Tab");
    expect(highlighted(results())).toBe(0);
    key(searchField()!, "ArrowDown");
    key(searchField()!, "ArrowDown");
    expect(highlighted(results())).toBe(2);
    for (let i = 0; i < n; i++) key(searchField()!, "ArrowDown");
    expect(highlighted(results())).toBe(n - 1);
    key(searchField()!, "Escape");
    await settle();
    expect(screen.queryByTestId("omni-results")).toBeNull();
    expect(searchField()!.value).toBe("");
  });

  it("steps the hours field with the arrow keys within its range, also from a decimal comma", async () => {
    const { logs } = await show();
    await searchFor("acme");
    key(searchField()!, "Enter");
    const steps: string[] = [];
    for (const [typed, k] of [["", "ArrowDown"], ["1,5", "ArrowUp"], ["1.1", "ArrowDown"], ["24", "ArrowUp"]]) {
      type(hoursField(), typed);
      key(hoursField(), k);
      steps.push(hoursField().value);
    }
    expect(steps).toEqual(["0.25", "1.75", "1", "24"]);
    type(hoursField(), "3,5");
    key(hoursField(), "ArrowUp");
    key(hoursField(), "Enter");
    key(notesField(), "Enter");
    await settle();
    expect(logs.map((l) => l.hours)).toEqual([3.75]);
  });

  it("names the lists as comboboxes: the field points at its listbox and at the highlighted option", async () => {
    await show();
    const field = searchField()!;
    expect(field).toHaveAttribute("role", "combobox");
    expect(field).toHaveAttribute("aria-expanded", "false");
    expect(field).not.toHaveAttribute("aria-activedescendant");
    await searchFor("e");
    const list = screen.getByRole("listbox", { name: "Clients and presets" });
    expect(field).toHaveAttribute("aria-expanded", "true");
    expect(field.getAttribute("aria-controls")).toBe(list.id);
    const active = () => document.getElementById(field.getAttribute("aria-activedescendant") ?? "");
    // The active option is named once the list has been drawn: named with it, a screen reader never hears it.
    expect(field).not.toHaveAttribute("aria-activedescendant");
    await wait(50);
    expect(active()).toBe(results()[0]);
    key(field, "ArrowDown");
    expect(active()).toBe(results()[1]);
    expect(results().map((o) => o.getAttribute("aria-selected"))).toEqual(
      results().map((_, i) => String(i === 1)),
    );
    expect(new Set(results().map((o) => o.id)).size).toBe(results().length);
    key(field, "Escape");
    await settle();
    expect(field).toHaveAttribute("aria-expanded", "false");
    expect(field).not.toHaveAttribute("aria-activedescendant");

    await toNotes("acme");
    const notes = notesField();
    expect(notes).toHaveAttribute("role", "combobox");
    expect(notes).toHaveAttribute("aria-expanded", "false");
    type(notes, "c");
    await settle();
    const templates = screen.getByRole("listbox", { name: "Templates" });
    expect(notes.getAttribute("aria-controls")).toBe(templates.id);
    const options = within(templates).getAllByRole("option");
    expect(notes).not.toHaveAttribute("aria-activedescendant");
    await wait(50);
    expect(document.getElementById(notes.getAttribute("aria-activedescendant")!)).toBe(options[0]);
    key(notes, "Tab");
    expect(document.getElementById(notes.getAttribute("aria-activedescendant")!)).toBe(options[1]);
    fireEvent.click(options[0]); // a click still takes the template
    await settle();
    expect(notes.value).toBe("Client call");
    expect(document.activeElement).toBe(notes);
    expect(notes).toHaveAttribute("aria-expanded", "false");
  });

  it("says how many the open list holds, or that the search found nothing, and names an option without its key hint", async () => {
    await show();
    const count = screen.getByTestId("omni-count");
    expect(count).toHaveAttribute("role", "status");
    expect(count).toBeEmptyDOMElement();
    await searchFor("acme");
    expect(count).toHaveTextContent(/^1 result$/);
    // "↵ select" is drawn for the eye on the highlighted option; the name is the option's own.
    expect(results()[0]).toHaveTextContent("↵ select");
    expect(results()[0]).toHaveAccessibleName(/^Acme ?aka roadrunner$/);
    type(searchField()!, "e");
    await settle();
    expect(count).toHaveTextContent(new RegExp(`^${results().length} results$`));
    expect(results().length).toBeGreaterThan(1);
    type(searchField()!, "zzzz");
    await settle();
    expect(screen.queryByTestId("omni-results")).toBeNull();
    expect(count).toHaveTextContent(/^No results$/);
    key(searchField()!, "Escape");
    await settle();
    expect(count).toBeEmptyDOMElement();

    await toNotes("acme");
    type(notesField(), "c");
    await settle();
    expect(within(screen.getByRole("listbox", { name: "Templates" })).getAllByRole("option")).toHaveLength(2);
    expect(count).toHaveTextContent(/^2 templates$/);
    key(notesField(), "Escape");
    await settle();
    expect(count).toBeEmptyDOMElement();
  });

  it("takes Ctrl+L only with a lower-case l, and only while the Dashboard is shown", async () => {
    const { unmount } = await show();
    const press = (k: string, extra = {}) => {
      const e = new KeyboardEvent("keydown", { key: k, ctrlKey: true, bubbles: true, cancelable: true, ...extra });
      window.dispatchEvent(e);
      return e.defaultPrevented;
    };
    expect(press("L", { shiftKey: true })).toBe(false);
    expect(document.activeElement).not.toBe(searchField());
    expect(press("l")).toBe(true);
    expect(document.activeElement).toBe(searchField());
    unmount();
    expect(press("l")).toBe(false);
  });

  it("wears the focus style and its glow while the focus is inside the bar, and only then", async () => {
    await show();
    const bar = screen.getByTestId("omni-bar");
    expect(bar).not.toHaveClass("omni-focused");
    expect(screen.queryByTestId("omni-glow")).toBeNull();
    await searchFor("acme");
    expect(bar).toHaveClass("omni-focused");
    expect(screen.getByTestId("omni-glow").parentElement).toBe(bar.parentElement); // over the bar's box
    key(searchField()!, "Enter"); // the focus moves on to the hours field, still inside the bar
    expect(document.activeElement).toBe(hoursField());
    expect(screen.getByTestId("omni-glow")).toBeInTheDocument();
    act(() => hoursField().blur());
    expect(screen.getByTestId("omni-bar")).not.toHaveClass("omni-focused");
    expect(screen.queryByTestId("omni-glow")).toBeNull();
  });

  it("logs to the day chosen on a card while the entry is half done", async () => {
    const { logs } = await show();
    await toNotes("acme");
    const monday = screen.getAllByTestId("day-card").find((c) => c.getAttribute("data-date") === "2025-06-09")!;
    fireEvent.click(within(monday).getByTitle("Click to log time to this day"));
    expect(screen.getByText(/^Logging for/)).toHaveTextContent("Logging for Mon, Jun 9");
    key(notesField(), "Enter");
    await settle();
    expect(logs.map((l) => l.date)).toEqual(["2025-06-09"]);
  });
});

describe("the toast of a log from the entry bar, leaving with the focus", () => {
  it.each([
    // [how it goes, the toast's control that holds the focus]
    ["its time-out", "UNDO"],
    ["its close", "Close"],
    ["its UNDO", "UNDO"],
  ])("on %s, from its %s, gives the focus back to the search field, where an Enter logs nothing", async (how, control) => {
    const { logs } = await show();
    await searchFor("acme");
    key(searchField()!, "Enter");
    key(hoursField(), "Enter");
    key(notesField(), "Enter");
    await settle();
    expect(toasts()).toEqual(["Logged 1h — Acme"]);
    const button = within(screen.getByTestId("toast-stack")).getByRole("button", { name: control });
    act(() => button.focus());
    if (how === "its time-out") await wait(5000);
    else fireEvent.click(button);
    await settle();
    expect(toasts()).toEqual([]);
    expect(document.activeElement).toBe(searchField());
    key(searchField()!, "Enter");
    await settle();
    expect(logs).toHaveLength(how === "its UNDO" ? 0 : 1);
  });
});

describe("the quick-log panel", () => {
  const unfold = () => fireEvent.click(screen.getByRole("button", { name: /Quick Log/ }));
  const fold = () => fireEvent.click(screen.getByRole("button", { name: /^Quick Log\s*Fold$/ }));
  const panel = () => within(screen.getByTestId("quick-log"));
  const submitButton = () => panel().getByRole("button", { name: /Submit|Logging…/ }) as HTMLButtonElement;
  const pressed = () =>
    panel()
      .getAllByRole("button")
      .filter((b) => b.getAttribute("aria-pressed") === "true")
      .map((b) => b.textContent);

  it("says on its fold button whether it is open", async () => {
    await show();
    const button = screen.getByRole("button", { name: /Quick Log/ });
    expect(button).toHaveAttribute("aria-expanded", "false");
    unfold();
    expect(button).toHaveAttribute("aria-expanded", "true");
    fold();
    expect(button).toHaveAttribute("aria-expanded", "false");
  });

  it("logs a client with a duration and a shortcode, then clears its choices", async () => {
    const { logs } = await show();
    unfold();
    expect(panel().getAllByRole("button", { pressed: false }).map((b) => b.textContent)).toEqual([
      "Acme", "Globex", "Initech", "15 Min", "30 Min", "1 Hour", "2 Hour", "3 Hour", "4 Hour",
    ]);
    expect(submitButton()).toBeDisabled();
    fireEvent.click(panel().getByRole("button", { name: "Acme" }));
    expect(submitButton()).toBeDisabled();
    fireEvent.click(panel().getByRole("button", { name: "30 Min" }));
    expect(submitButton()).toBeEnabled();
    type(panel().getByLabelText("Quick log notes") as HTMLInputElement, "/call");
    expect(within(screen.getByTestId("quick-log-templates")).getAllByRole("button").map((b) => b.textContent)).toEqual([
      "Client call",
    ]);
    fireEvent.click(submitButton());
    await settle();
    expect(logs).toEqual([{ id: 1, client_id: 1, preset_id: null, date: TODAY, hours: 0.5, notes: "Client call" }]);
    expect(toasts()).toEqual(["Logged 0.5h — Acme"]);
    expect(pressed()).toEqual([]);
    expect((panel().getByLabelText("Quick log notes") as HTMLInputElement).value).toBe("");
    expect(submitButton()).toBeDisabled();
  });

  it("hands the focus from Submit, which the log disables, to the panel's own button", async () => {
    await show();
    unfold();
    fireEvent.click(panel().getByRole("button", { name: "Acme" }));
    fireEvent.click(panel().getByRole("button", { name: "30 Min" }));
    act(() => submitButton().focus());
    fireEvent.click(submitButton());
    await settle();
    expect(toasts()).toEqual(["Logged 0.5h — Acme"]);
    expect(submitButton()).toBeDisabled();
    expect(screen.getByRole("button", { name: /^Quick Log\s*Fold$/ })).toHaveFocus();
  });

  it("closes the panel's template list on a click until the notes change again", async () => {
    await show();
    unfold();
    const notes = panel().getByLabelText("Quick log notes") as HTMLInputElement;
    const listed = () =>
      screen.queryByTestId("quick-log-templates")
        ? within(screen.getByTestId("quick-log-templates")).getAllByRole("button").map((b) => b.textContent)
        : [];
    type(notes, "cal");
    expect(listed()).toEqual(["Client call"]);
    fireEvent.click(within(screen.getByTestId("quick-log-templates")).getByRole("button", { name: "Client call" }));
    await settle();
    expect(notes.value).toBe("Client call");
    expect(listed()).toEqual([]);
    type(notes, "Client cal");
    expect(listed()).toEqual(["Client call"]);
  });

  it.each([
    ["15 Min", 0.25],
    ["1 Hour", 1],
    ["2 Hour", 2],
    ["3 Hour", 3],
    ["4 Hour", 4],
  ])("%s logs %s hours", async (label, hours) => {
    const { logs } = await show();
    unfold();
    fireEvent.click(panel().getByRole("button", { name: "Globex" }));
    fireEvent.click(panel().getByRole("button", { name: label }));
    fireEvent.keyDown(panel().getByLabelText("Quick log notes"), { key: "Enter" });
    await settle();
    expect(logs.map((l) => [l.client_id, l.hours, l.notes])).toEqual([[2, hours, ""]]);
  });

  it("un-chooses the chosen duration, which disables Submit", async () => {
    await show();
    unfold();
    fireEvent.click(panel().getByRole("button", { name: "Acme" }));
    fireEvent.click(panel().getByRole("button", { name: "2 Hour" }));
    expect(pressed()).toEqual(["Acme", "2 Hour"]);
    fireEvent.click(panel().getByRole("button", { name: "2 Hour" }));
    expect(pressed()).toEqual(["Acme"]);
    expect(submitButton()).toBeDisabled();
  });

  it("fills a preset's duration and note only where nothing was chosen", async () => {
    const { logs } = await show();
    unfold();
    fireEvent.click(panel().getByRole("button", { name: "30 Min" }));
    fireEvent.click(panel().getByRole("button", { name: "Quick Log Preset Instead" }));
    fireEvent.click(panel().getByRole("button", { name: "Review" }));
    expect(pressed()).toEqual(["Review", "30 Min"]);
    expect((panel().getByLabelText("Quick log notes") as HTMLInputElement).value).toBe("Code review");
    fireEvent.click(submitButton());
    await settle();
    expect(logs.map((l) => [l.preset_id, l.hours, l.notes])).toEqual([[2, 0.5, "Code review"]]);
    expect(toasts()).toEqual(["Logged 0.5h — Review"]);

    // Chosen first, the preset brings its own duration.
    fireEvent.click(panel().getByRole("button", { name: "Review" }));
    expect(pressed()).toEqual(["Review", "2 Hour"]);
    expect(within(panel().getByRole("button", { name: /Stand-up/ })).getByText("auto-submit")).toBeInTheDocument();
    fireEvent.click(submitButton());
    await settle();
    expect(logs.map((l) => l.hours)).toEqual([0.5, 2]);
  });

  it("sends only the shown mode's choice", async () => {
    const { logs } = await show();
    unfold();
    fireEvent.click(panel().getByRole("button", { name: "Acme" }));
    fireEvent.click(panel().getByRole("button", { name: "1 Hour" }));
    fireEvent.click(panel().getByRole("button", { name: "Quick Log Preset Instead" }));
    expect(submitButton()).toBeDisabled();
    fireEvent.click(panel().getByRole("button", { name: "Admin" }));
    fireEvent.click(submitButton());
    await settle();
    expect(logs.map((l) => [l.client_id, l.preset_id, l.hours])).toEqual([[null, 1, 1]]);
  });

  it("refuses a second Submit while one runs, reading Logging…", async () => {
    const { bridge } = await show();
    const answer = deferred<unknown>();
    bridge.on("create_log", (a) => answer.promise.then(() => ({ id: 4, ...(a.data as object) })));
    unfold();
    fireEvent.click(panel().getByRole("button", { name: "Acme" }));
    fireEvent.click(panel().getByRole("button", { name: "1 Hour" }));
    fireEvent.click(submitButton());
    await settle();
    expect(submitButton()).toHaveTextContent("Logging…");
    expect(submitButton()).toBeDisabled();
    fireEvent.keyDown(panel().getByLabelText("Quick log notes"), { key: "Enter" });
    fireEvent.click(submitButton());
    await settle();
    expect(bridge.calls("create_log")).toHaveLength(1);
    await act(async () => answer.resolve(null));
    await settle();
    expect(submitButton()).toHaveTextContent("Submit");
    expect(toasts()).toEqual(["Logged 1h — Acme"]);
  });

  it("takes no Enter or Submit as it folds away", async () => {
    const restoreMotion = holdMotion();
    try {
      const { bridge } = await show();
      unfold();
      fireEvent.click(panel().getByRole("button", { name: "Acme" }));
      fireEvent.click(panel().getByRole("button", { name: "1 Hour" }));
      const notes = panel().getByLabelText("Quick log notes");
      const submit = submitButton();
      fold();
      await settle();
      expect(notes.isConnected).toBe(true);
      fireEvent.keyDown(notes, { key: "Enter" });
      fireEvent.click(submit);
      await settle();
      expect(bridge.calls("create_log")).toEqual([]);
    } finally {
      restoreMotion();
    }
  });

  it("resets and toasts when the re-read fails; keeps the choices when the log fails", async () => {
    const { bridge, logs } = await show();
    unfold();
    bridge.on("create_log", () => {
      throw "FOREIGN KEY constraint failed";
    });
    fireEvent.click(panel().getByRole("button", { name: "Acme" }));
    fireEvent.click(panel().getByRole("button", { name: "4 Hour" }));
    fireEvent.click(submitButton());
    await settle();
    expect(pressed()).toEqual(["Acme", "4 Hour"]);
    expect(submitButton()).toHaveTextContent("Submit");
    expect(toasts()).toEqual([]);
    expect(refusals()).toEqual(["FOREIGN KEY constraint failed"]);

    bridge.on("create_log", (a) => {
      logs.push({ id: 9, ...(a.data as Omit<LogEntry, "id">) });
      return logs[0];
    });
    bridge.on("get_week_view", () => {
      throw "database is locked";
    });
    fireEvent.click(submitButton());
    await settle();
    expect(logs.map((l) => l.hours)).toEqual([4]);
    expect(toasts()).toEqual(["Logged 4h — Acme"]);
    // A failed re-read is no refused write.
    expect(refusals()).toEqual(["FOREIGN KEY constraint failed"]);
    expect(pressed()).toEqual([]);
  });
});

describe("a held Enter that repeats before the reset is drawn sends nothing", () => {
  it.each([
    {
      what: "in the entry bar's notes step",
      fill: () => toNotes("acme"),
      field: notesField,
    },
    {
      what: "in Quick Log's notes",
      fill: async () => {
        fireEvent.click(screen.getByRole("button", { name: /Quick Log/ }));
        fireEvent.click(within(screen.getByTestId("quick-log")).getByRole("button", { name: "Acme" }));
        fireEvent.click(within(screen.getByTestId("quick-log")).getByRole("button", { name: "1 Hour" }));
      },
      field: () => screen.getByLabelText("Quick log notes") as HTMLInputElement,
    },
  ])("$what", async ({ fill, field }) => {
    const { bridge, useAppStore, weekView } = await show();
    const answer = deferred<unknown>();
    bridge.on("create_log", (a) => answer.promise.then(() => ({ id: 3, ...(a.data as object) })));
    await fill();
    const held = field();
    key(held, "Enter");
    await settle();
    // The log's own re-read of the week answers at once; the page's one after it, as a real host's
    // answer, in a later task: so nothing draws the reset within the promise work.
    const later = deferred<void>();
    let reads = 0;
    bridge.on("get_week_view", (a) =>
      reads++ === 0 ? weekView(a.weekStart as string) : later.promise.then(() => weekView(a.weekStart as string)),
    );
    await beforeRedraw(
      () => answer.resolve(null),
      () => {
        // The log, the week's re-read and the reset have ended; the field is still drawn as it was.
        expect(useAppStore.getState().toasts).toHaveLength(1);
        expect(held.isConnected).toBe(true);
        domEvent.keyDown(held, { key: "Enter", code: "Enter" });
      },
    );
    await act(async () => later.resolve());
    await settle();
    expect(bridge.calls("create_log")).toHaveLength(1);
    expect(toasts()).toEqual(["Logged 1h — Acme"]);
  });
});
