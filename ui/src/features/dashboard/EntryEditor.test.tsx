import { act, fireEvent, screen, within } from "@testing-library/react";
import { MotionGlobalConfig } from "framer-motion";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "@/test/deferred";
import { holdMotion } from "@/test/holdMotion";
import { flush, log, showDashboard, mockClipboard } from "@/test/dashboardWorld";

vi.mock("next/navigation", () => ({
  usePathname: () => "/",
  useRouter: () => ({ push: vi.fn(), replace: vi.fn(), prefetch: vi.fn(), back: vi.fn() }),
}));

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});

let writeText: ReturnType<typeof mockClipboard>;
beforeEach(() => {
  writeText = mockClipboard();
});

const DAY = "2025-06-09";
const LOGS = [
  log(11, DAY, 1.5, "kickoff", { client_id: 1 }),
  log(12, DAY, 0.25, "follow-up", { client_id: 1 }),
  log(13, DAY, 2, "design", { client_id: 1 }),
  log(20, DAY, 1, "", { client_id: 2 }),
];

async function openEditor() {
  const world = await showDashboard({ logs: LOGS });
  act(() => world.useAppStore.setState({ currentWeekStart: new Date(2025, 5, 8) }));
  await act(() => world.useAppStore.getState().refreshWeek());
  const row = () => screen.getAllByTestId("entry-row")[0];
  fireEvent.click(within(row()).getByTitle("Show 3 entries"));
  const editor = () => within(screen.getByTestId("entry-editor"));
  const hours = () => editor().getAllByLabelText("Hours") as HTMLInputElement[];
  const notes = () => editor().getAllByLabelText("Notes") as HTMLInputElement[];
  const set = (el: HTMLInputElement, value: string) => fireEvent.change(el, { target: { value } });
  return { ...world, row, editor, hours, notes, set };
}

describe("the entry editor", () => {
  it("lists the row's logs and saves updates, then deletions, then re-reads the week", async () => {
    const { bridge, logs, editor, hours, notes, set } = await openEditor();
    expect(editor().getByText(/individual/).textContent).toBe(
      "3 individual entries — edit or remove, then save to reconsolidate",
    );
    expect(hours().map((h) => h.value)).toEqual(["1.5", "0.25", "2"]);
    expect(notes().map((n) => n.value)).toEqual(["kickoff", "follow-up", "design"]);

    const updates = [deferred<unknown>(), deferred<unknown>()];
    let next = 0;
    bridge.on("update_log", () => updates[next++].promise);
    set(hours()[0], "");
    set(notes()[2], "/mtg");
    fireEvent.click(editor().getAllByTitle("Remove this entry")[1]);
    expect(editor().getByText(/individual/).textContent).toMatch(/^2 individual entries/);
    fireEvent.click(editor().getByRole("button", { name: "Save" }));
    await flush();
    // both updates go out together; nothing else until both have answered
    expect(bridge.calls("update_log")).toEqual([
      { id: 11, hours: 0, notes: "kickoff", date: DAY },
      { id: 13, hours: 2, notes: "/mtg", date: DAY },
    ]);
    expect(editor().getByRole("button", { name: "Saving…" })).toBeDisabled();
    const reads = bridge.calls("get_week_view").length;
    await act(async () => updates[1].resolve(null));
    await flush();
    expect(bridge.calls("delete_logs")).toEqual([]);
    await act(async () => updates[0].resolve(null));
    await flush();
    expect(bridge.calls("delete_logs")).toEqual([{ ids: [12] }]);
    expect(bridge.calls("get_week_view")).toHaveLength(reads + 1);
    const order = bridge.invoke.mock.calls.map((c) => c[0]).filter((c) => c !== "get_outlook_suggestions");
    expect(order.slice(-4)).toEqual(["update_log", "update_log", "delete_logs", "get_week_view"]);
    expect(screen.queryByTestId("entry-editor")).toBeNull();
    expect(logs.map((l) => l.id)).toEqual([11, 13, 20]);
  });

  it("saves hours typed with a decimal comma, and steps them with the arrow keys", async () => {
    const { bridge, hours, notes, set } = await openEditor();
    set(hours()[0], "2,75");
    fireEvent.keyDown(hours()[1], { key: "ArrowDown" }); // 0.25 is the floor
    fireEvent.keyDown(hours()[2], { key: "ArrowUp" });
    expect(hours().map((h) => h.value)).toEqual(["2,75", "0.25", "2.25"]);
    fireEvent.keyDown(notes()[0], { key: "Enter" });
    await flush();
    expect(bridge.calls("update_log").map((a) => a?.hours)).toEqual([2.75, 0.25, 2.25]);
  });

  it.each([
    // typed hours, what ArrowUp leaves, what ArrowDown leaves, the hours saved
    ["", "0.25", "0.25", 0],
    ["0", "0.25", "0", 0],
    ["2,75", "3", "2.5", 2.75],
    [" 1.5 ", "1.75", "1.25", 1.5],
    [",5", "0.75", "0.25", 0.5],
    ["5.", "5.25", "4.75", 5],
    ["+5", "5.25", "4.75", 5],
    ["-5", "0.25", "-5", -5],
    ["30", "30.25", "29.75", 30], // no maximum
    // no number: 0, and the arrows start as from an empty field
    ["0x2", "0.25", "0.25", 0],
    ["0x10", "0.25", "0.25", 0],
    ["1e3", "0.25", "0.25", 0],
    ["Infinity", "0.25", "0.25", 0],
    ["1:30", "0.25", "0.25", 0],
    ["2h", "0.25", "0.25", 0],
    ["1.2.3", "0.25", "0.25", 0],
    ["1,5,0", "0.25", "0.25", 0],
  ])("an hours text %j steps up to %j and down to %j, and saves %s hours", async (typed, up, down, saved) => {
    const { bridge, hours, notes, set } = await openEditor();
    for (const [k, left] of [["ArrowUp", up], ["ArrowDown", down]]) {
      set(hours()[0], typed);
      fireEvent.keyDown(hours()[0], { key: k });
      expect([k, hours()[0].value]).toEqual([k, left]);
    }
    set(hours()[0], typed);
    fireEvent.keyDown(notes()[0], { key: "Enter" });
    await flush();
    expect(bridge.calls("update_log").map((a) => a?.hours)).toEqual([saved, 0.25, 2]);
  });

  it("saves every log, changed or not, with Enter in a notes field", async () => {
    const { bridge, logs, notes } = await openEditor();
    fireEvent.keyDown(notes()[1], { key: "Enter" });
    await flush();
    expect(bridge.calls("update_log").map((a) => a?.id)).toEqual([11, 12, 13]);
    expect(bridge.calls("delete_logs")).toEqual([]);
    expect(logs.find((l) => l.id === 12)).toMatchObject({ hours: 0.25, notes: "follow-up" });
    expect(screen.queryByTestId("entry-editor")).toBeNull();
  });

  it("with every row removed deletes them all and the row goes", async () => {
    const { bridge, editor } = await openEditor();
    for (let i = 0; i < 3; i++) fireEvent.click(editor().getAllByTitle("Remove this entry")[0]);
    expect(editor().getByText("All entries removed — saving will delete this row.")).toBeInTheDocument();
    expect(editor().getByText(/individual/).textContent).toMatch(/^0 individual entries/);
    fireEvent.click(editor().getByRole("button", { name: "Save" }));
    await flush();
    expect(bridge.calls("update_log")).toEqual([]);
    expect(bridge.calls("delete_logs")).toEqual([{ ids: [11, 12, 13] }]);
    expect(screen.getAllByTestId("entry-row").map((r) => r.textContent)).toEqual([expect.stringContaining("Globex")]);
  });

  it("after a failed update deletes nothing, re-reads the week, stays open with what was typed and says why", async () => {
    const { bridge, editor, logs, set, notes } = await openEditor();
    bridge.on("update_log", (a) => {
      if (a.id === 13) throw "database is locked";
      Object.assign(logs.find((l) => l.id === a.id)!, { notes: a.notes });
      return null;
    });
    set(notes()[0], "kickoff, revised");
    fireEvent.click(editor().getAllByTitle("Remove this entry")[1]);
    const reads = bridge.calls("get_week_view").length;
    fireEvent.click(editor().getByRole("button", { name: "Save" }));
    await flush();
    expect(bridge.calls("delete_logs")).toEqual([]);
    expect(bridge.calls("get_week_view")).toHaveLength(reads + 1);
    expect(editor().getByRole("button", { name: "Save" })).toBeEnabled();
    expect(notes().map((n) => n.value)).toEqual(["kickoff, revised", "design"]);
    expect(within(screen.getByTestId("toast-stack")).getByRole("alert")).toHaveTextContent(/^database is locked$/);
    // the week shows what was stored: the update that went through
    expect(screen.getAllByTestId("entry-row")[0].textContent).toContain("kickoff, revised; follow-up; design");
  });

  it("tells a refusal once however many updates it refused, and a refused deletion too", async () => {
    const { bridge, editor, hours, set } = await openEditor();
    const refusals = () => within(screen.getByTestId("toast-stack")).queryAllByRole("alert").map((t) => t.textContent);
    bridge.on("update_log", () => {
      throw "database or disk is full";
    });
    set(hours()[0], "3");
    fireEvent.click(editor().getByRole("button", { name: "Save" }));
    await flush();
    expect(bridge.calls("update_log")).toHaveLength(3);
    expect(refusals()).toEqual(["database or disk is full"]);
    expect(hours().map((h) => h.value)).toEqual(["3", "0.25", "2"]);

    bridge.on("update_log", () => null);
    bridge.on("delete_logs", () => {
      throw "attempt to write a readonly database";
    });
    fireEvent.click(editor().getAllByTitle("Remove this entry")[2]);
    fireEvent.click(editor().getByRole("button", { name: "Save" }));
    await flush();
    expect(refusals()).toEqual(["database or disk is full", "attempt to write a readonly database"]);
    expect(hours().map((h) => h.value)).toEqual(["3", "0.25"]);
    expect(editor().getByRole("button", { name: "Save" })).toBeEnabled();
  });

  it("deletes only logs removed in the editor, not one that joined the row while it was open", async () => {
    const { bridge, logs, editor, useAppStore } = await openEditor();
    // Time logged elsewhere (an e-mail, the calendar) lands in the same row; the week is re-read.
    logs.push(log(14, DAY, 0.5, "sent mail", { client_id: 1 }));
    await act(() => useAppStore.getState().refreshWeek());
    expect(screen.getAllByTestId("entry-row")[0]).toHaveTextContent("4.25h");
    fireEvent.click(editor().getAllByTitle("Remove this entry")[1]);
    fireEvent.click(editor().getByRole("button", { name: "Save" }));
    await flush();
    expect(bridge.calls("update_log").map((a) => a?.id)).toEqual([11, 13]);
    expect(bridge.calls("delete_logs")).toEqual([{ ids: [12] }]);
    expect(logs.map((l) => l.id)).toEqual([11, 13, 20, 14]);
  });

  it("ignores a second Save while the first runs", async () => {
    const { bridge, editor, notes } = await openEditor();
    const first = deferred<unknown>();
    bridge.on("update_log", () => first.promise);
    fireEvent.click(editor().getByRole("button", { name: "Save" }));
    fireEvent.keyDown(notes()[0], { key: "Enter" });
    fireEvent.click(editor().getByRole("button", { name: "Saving…" }));
    await flush();
    expect(bridge.calls("update_log")).toHaveLength(3);
    await act(async () => first.resolve(null));
    await flush();
    expect(bridge.calls("update_log")).toHaveLength(3);
  });

  it("takes no Enter as it folds away after a save: its updates and deletions are not sent again", async () => {
    const restoreMotion = holdMotion();
    try {
      const { bridge, editor, notes } = await openEditor();
      fireEvent.click(editor().getAllByTitle("Remove this entry")[1]);
      const field = notes()[0];
      fireEvent.keyDown(field, { key: "Enter" });
      await flush();
      await flush();
      expect(bridge.calls("update_log")).toHaveLength(2);
      expect(bridge.calls("delete_logs")).toEqual([{ ids: [12] }]);
      // Saved and re-read: the panel is on its way out, still drawn with its field.
      expect(field.isConnected).toBe(true);
      fireEvent.keyDown(field, { key: "Enter" });
      await flush();
      await flush();
      expect(bridge.calls("update_log")).toHaveLength(2);
      expect(bridge.calls("delete_logs")).toHaveLength(1);
    } finally {
      restoreMotion();
    }
  });

  it("as it folds away, gives the focus back to the row's button, so Ctrl+L reaches the entry bar", async () => {
    const { row, notes } = await openEditor();
    const show = within(row()).getByTitle("Show 3 entries");
    fireEvent.click(screen.getByRole("button", { name: "Close without saving" }));
    await flush();
    expect(screen.queryByTestId("entry-editor")).toBeNull();
    const restoreMotion = holdMotion();
    try {
      act(() => show.focus());
      fireEvent.click(show);
      const field = notes()[0];
      act(() => field.focus());
      fireEvent.keyDown(field, { key: "Escape" });
      await flush();
      expect(field.closest("[inert]")).not.toBeNull(); // folding, still drawn
      expect(document.activeElement).toBe(show);
      fireEvent.keyDown(document.activeElement!, { key: "l", code: "KeyL", ctrlKey: true });
      expect(document.activeElement).toBe(screen.getByLabelText("Search clients or presets"));
    } finally {
      restoreMotion();
    }
  });

  it("closes without saving by the cross or Escape; opening again drops the edits", async () => {
    const { bridge, row, editor, notes, set } = await openEditor();
    set(notes()[0], "changed");
    fireEvent.keyDown(notes()[0], { key: "Escape" });
    await flush();
    expect(screen.queryByTestId("entry-editor")).toBeNull();
    fireEvent.click(within(row()).getByTitle("Show 3 entries"));
    expect(notes()[0].value).toBe("kickoff");
    set(notes()[0], "changed again");
    fireEvent.click(within(row()).getByTitle("Show 3 entries")); // pressed again while open: afresh
    expect(notes()[0].value).toBe("kickoff");
    fireEvent.click(editor().getByRole("button", { name: "Close without saving" }));
    await flush();
    expect(screen.queryByTestId("entry-editor")).toBeNull();
    expect(bridge.calls("update_log")).toEqual([]);
  });

  it.each([
    [true, "1.50 hrs - kickoff"],
    [false, "kickoff"],
  ])("copies one log as typed (with hours: %s)", async (withHours, text) => {
    const { useAppStore, editor, hours, set } = await openEditor();
    if (!withHours) act(() => useAppStore.getState().toggleCopyIncludesHours());
    set(hours()[0], "1.50");
    fireEvent.click(editor().getAllByTitle("Copy this entry")[0]);
    await flush();
    expect(writeText).toHaveBeenCalledWith(text);
    const buttons = editor().getAllByTitle("Copy this entry");
    expect(within(buttons[0]).getByLabelText("Copied")).toBeInTheDocument();
    expect(within(buttons[1]).queryByLabelText("Copied")).toBeNull();
  });

  it("names one log as one entry", async () => {
    await openEditor();
    const globex = screen.getAllByTestId("entry-row")[1];
    fireEvent.click(within(globex).getByTitle("Show 1 entry"));
    const editors = screen.getAllByTestId("entry-editor");
    expect(within(editors[1]).getByText(/individual/).textContent).toMatch(/^1 individual entry —/);
  });
});

describe("the focus as the editor's lines and the editor go", () => {
  const frames = () => act(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 0)))));
  const press = async (el: HTMLElement) => {
    el.focus();
    fireEvent.click(el);
    await flush();
    await frames();
  };

  it("moves from a removed line to the next line's cross, else the one before, else the editor's close (Save writes)", async () => {
    const { editor } = await openEditor();
    const crosses = () => editor().getAllByTitle("Remove this entry");
    const line = (el: Element | null) => el?.closest('[data-testid="edit-row"]')?.querySelector("input")?.value;
    // [the line removed, the focused control's name, its line's hours]
    for (const [at, name, hours] of [
      [1, "Remove this entry", "2"],
      [1, "Remove this entry", "1.5"],
      [0, "Close without saving", undefined],
    ] as const) {
      await press(crosses()[at]);
      const held = document.activeElement as HTMLElement;
      expect([held.title || held.getAttribute("aria-label"), line(held)]).toEqual([name, hours]);
    }
  });

  it("keeps the focus in its own editor while another row's editor is open below", async () => {
    await openEditor();
    fireEvent.click(within(screen.getAllByTestId("entry-row")[1]).getByTitle("Show 1 entry"));
    const [first, second] = screen.getAllByTestId("entry-editor");
    const crosses = within(first).getAllByTitle("Remove this entry");
    await press(crosses[crosses.length - 1]);
    expect(first.contains(document.activeElement)).toBe(true);
    expect(second.contains(document.activeElement)).toBe(false);
    expect(document.activeElement).toBe(within(first).getAllByTitle("Remove this entry")[1]);
  });

  it.each([
    ["Close without saving", (e: ReturnType<typeof within>) => e.getByRole("button", { name: "Close without saving" })],
    ["Save", (e: ReturnType<typeof within>) => e.getByRole("button", { name: "Save" })],
  ])("gives the focus back to the row's opener after %s", async (_, control) => {
    const { editor, row } = await openEditor();
    await press(control(editor()));
    expect(screen.queryByTestId("entry-editor")).toBeNull();
    expect(document.activeElement).toBe(within(row()).getByTitle("Show 3 entries"));
  });
});
