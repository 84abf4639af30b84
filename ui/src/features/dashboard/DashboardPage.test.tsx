import { act, fireEvent, screen, within } from "@testing-library/react";
import { MotionGlobalConfig } from "framer-motion";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "@/test/deferred";
import { flush, log, settle, showDashboard, mockClipboard } from "@/test/dashboardWorld";

vi.mock("next/navigation", () => ({
  usePathname: () => "/",
  useRouter: () => ({ push: vi.fn(), replace: vi.fn(), prefetch: vi.fn(), back: vi.fn() }),
}));

// America/New_York (vitest.config.mts). 2025-06-11 is a Wednesday; its week begins Sunday 2025-06-08.
const WED = new Date(2025, 5, 11, 10, 0);

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});

let writeText: ReturnType<typeof mockClipboard>;
beforeEach(() => {
  writeText = mockClipboard();
});

afterEach(() => {
  vi.useRealTimers();
});

// The cards in sight: those of a week left behind may stay mounted, hidden, until the next week's are drawn.
const cards = () => screen.queryAllByTestId("day-card").filter((c) => !c.closest("[hidden]"));
const cardOf = (date: string) => cards().find((c) => c.getAttribute("data-date") === date)!;
const rowNames = (date: string) =>
  within(cardOf(date))
    .queryAllByTestId("entry-row")
    .map((r) => r.querySelector("span.font-semibold")!.textContent);
const todayBadges = () => cards().filter((c) => within(c).queryByText("Today")).map((c) => c.getAttribute("data-date"));
const loggingHere = () => cards().filter((c) => within(c).queryByText("logging here")).map((c) => c.getAttribute("data-date"));
const loggingFor = () => screen.getByText(/^Logging for/).textContent;

describe("the week view", () => {
  it("draws the shown week's days with their rows, totals and today", async () => {
    vi.useFakeTimers({ now: WED });
    await showDashboard(
      {
        logs: [
          log(1, "2025-06-09", 1.5, "kickoff", { client_id: 1 }),
          log(2, "2025-06-09", 0.75, "", { client_id: 1 }),
          log(3, "2025-06-09", 2, "", { preset_id: 1 }),
          log(4, "2025-06-14", 1, "saturday", { client_id: 2 }),
        ],
      },
      { fakeTimers: true },
    );
    expect(screen.getByTestId("week-range")).toHaveTextContent("Jun 8 – Jun 14, 2025");
    expect(screen.getByTestId("week-total")).toHaveTextContent("5.25h total");
    expect(cards().map((c) => c.getAttribute("data-date"))).toEqual([
      "2025-06-08", "2025-06-09", "2025-06-10", "2025-06-11", "2025-06-12", "2025-06-13", "2025-06-14",
    ]);
    expect(within(cardOf("2025-06-09")).getByText("Monday, Jun 9")).toBeInTheDocument();
    expect(rowNames("2025-06-09")).toEqual(["Acme", "Admin"]);
    expect(within(cardOf("2025-06-09")).getByTestId("day-total")).toHaveTextContent("4.25h");
    expect(within(cardOf("2025-06-08")).getByText("No entries logged")).toBeInTheDocument();
    expect(within(cardOf("2025-06-08")).queryByTestId("day-total")).toBeNull();
    expect(todayBadges()).toEqual(["2025-06-11"]);
    expect(loggingHere()).toEqual(["2025-06-11"]);
    expect(loggingFor()).toBe("Logging for Wed, Jun 11");

    const acme = within(cardOf("2025-06-09")).getAllByTestId("entry-row")[0];
    expect(within(acme).getByText("2.25h")).toBeInTheDocument();
    expect(within(acme).getByTitle("kickoff")).toBeInTheDocument();
    expect(within(acme).getByTitle("Show 2 entries")).toBeInTheDocument();
    const admin = within(cardOf("2025-06-09")).getAllByTestId("entry-row")[1];
    expect(within(admin).getByText("No notes")).toBeInTheDocument();
    expect(within(admin).getByTitle("Show 1 entry")).toBeInTheDocument();
    expect((admin.querySelector("span.font-semibold") as HTMLElement).style.color).toBe("rgb(45, 212, 191)");
  });

  it("hides weekends but keeps them in the week's total", async () => {
    const world = await showDashboard({ logs: [log(1, "2025-06-14", 3, "", { client_id: 1 })] });
    // The real week of today; a Saturday log only counts when the shown week holds it.
    const { useAppStore } = world;
    act(() => {
      useAppStore.setState({ currentWeekStart: new Date(2025, 5, 8) });
    });
    await act(() => useAppStore.getState().refreshWeek());
    expect(cards()).toHaveLength(7);
    act(() => useAppStore.getState().toggleHideWeekends());
    expect(cards().map((c) => c.getAttribute("data-date"))).toEqual([
      "2025-06-09", "2025-06-10", "2025-06-11", "2025-06-12", "2025-06-13",
    ]);
    expect(screen.getByTestId("week-total")).toHaveTextContent("3h total");
    act(() => useAppStore.getState().toggleHideWeekends());
    expect(cards()).toHaveLength(7);
  });

  it("draws a week across the year end, Sunday to Saturday", async () => {
    vi.useFakeTimers({ now: new Date(2025, 11, 31, 9, 0) });
    const { bridge } = await showDashboard({ logs: [log(1, "2026-01-02", 1, "", { client_id: 1 })] }, { fakeTimers: true });
    expect(bridge.calls("get_week_view")).toEqual([{ weekStart: "2025-12-28" }]);
    expect(screen.getByTestId("week-range")).toHaveTextContent("Dec 28 – Jan 3, 2026");
    expect(cards().map((c) => c.getAttribute("data-date"))).toEqual([
      "2025-12-28", "2025-12-29", "2025-12-30", "2025-12-31", "2026-01-01", "2026-01-02", "2026-01-03",
    ]);
    expect(within(cardOf("2026-01-02")).getByText("Friday, Jan 2")).toBeInTheDocument();
    expect(todayBadges()).toEqual(["2025-12-31"]);
  });
});

describe("only the shown week's view is drawn", () => {
  it("a failed read draws nothing of the week left behind, and a late answer leaves the shown week in sight", async () => {
    const world = await showDashboard({ logs: [log(1, "2025-06-09", 2, "", { client_id: 1 })] });
    const { bridge, useAppStore, weekView } = world;
    act(() => useAppStore.setState({ currentWeekStart: new Date(2025, 5, 8) }));
    await act(() => useAppStore.getState().refreshWeek());
    expect(screen.getByTestId("week-total")).toHaveTextContent("2h total");

    // The next week's read fails: the store keeps the old view, the page shows nothing of it, and does
    // not say that a week it could not read holds nothing.
    bridge.on("get_week_view", () => {
      throw "database is locked";
    });
    fireEvent.click(screen.getByRole("button", { name: "Next week" }));
    await flush();
    expect(useAppStore.getState().weekView?.week_start).toBe("2025-06-08");
    expect(screen.getByTestId("week-range")).toHaveTextContent("Jun 15 – Jun 21, 2025");
    expect(cards()).toHaveLength(0);
    expect(screen.queryByText("No data for this week")).toBeNull();
    expect(screen.queryByLabelText("Loading")).toBeNull();
    expect(screen.queryByTestId("week-total")).toBeNull();

    // A slow read of this week lands after the next week's: the next week stays, with its total.
    const slow = deferred<unknown>();
    bridge.on("get_week_view", (a) => (a.weekStart === "2025-06-15" ? slow.promise : weekView(a.weekStart as string)));
    let late!: Promise<void>;
    act(() => {
      late = useAppStore.getState().refreshWeek();
    });
    fireEvent.click(screen.getByRole("button", { name: "Next week" }));
    await flush();
    expect(screen.getByTestId("week-range")).toHaveTextContent("Jun 22 – Jun 28, 2025");
    expect(cards()).toHaveLength(7);
    await act(async () => {
      slow.resolve(weekView("2025-06-15"));
      await late;
    });
    await flush();
    expect(useAppStore.getState().weekView?.week_start).toBe("2025-06-22");
    expect(cards().map((c) => c.getAttribute("data-date"))[0]).toBe("2025-06-22");
    expect(screen.getByTestId("week-total")).toHaveTextContent("0h total");
  });

  it("shows the loader during the first load, then the week", async () => {
    const clients = deferred<unknown>();
    const { bridge } = await showDashboard({}, { before: (h) => h.bridge.on("get_clients", () => clients.promise) });
    expect(screen.getByLabelText("Loading")).toBeInTheDocument();
    expect(cards()).toHaveLength(0);
    expect(screen.queryByText("No data for this week")).toBeNull();
    await act(async () => clients.resolve([]));
    await flush();
    expect(screen.queryByLabelText("Loading")).toBeNull();
    expect(cards()).toHaveLength(7);
    expect(bridge.calls("get_week_view")).toHaveLength(1);
  });
});

describe("the day roll at midnight", () => {
  const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
  const H = 3_600_000;

  it("moves the badge and a log-to day on today together, without re-reading the week", async () => {
    vi.useFakeTimers({ now: new Date(2025, 5, 11, 23, 59, 0) });
    const { bridge } = await showDashboard({}, { fakeTimers: true });
    const reads = bridge.calls("get_week_view").length;
    expect(todayBadges()).toEqual(["2025-06-11"]);
    await advance(59_999);
    expect(todayBadges()).toEqual(["2025-06-11"]);
    await advance(1);
    expect(todayBadges()).toEqual(["2025-06-12"]);
    expect(loggingHere()).toEqual(["2025-06-12"]);
    expect(loggingFor()).toBe("Logging for Thu, Jun 12");
    expect(bridge.calls("get_week_view")).toHaveLength(reads);
  });

  it("leaves a log-to day chosen on another day where it is", async () => {
    vi.useFakeTimers({ now: new Date(2025, 5, 11, 23, 59, 0) });
    await showDashboard({}, { fakeTimers: true });
    fireEvent.click(within(cardOf("2025-06-09")).getByTitle("Click to log time to this day"));
    expect(loggingHere()).toEqual(["2025-06-09"]);
    await advance(60_000);
    expect(todayBadges()).toEqual(["2025-06-12"]);
    expect(loggingHere()).toEqual(["2025-06-09"]);
    expect(loggingFor()).toBe("Logging for Mon, Jun 9");
  });

  it("rolls Saturday into Sunday and then through the autumn day of 25 hours at each midnight", async () => {
    vi.useFakeTimers({ now: new Date(2025, 10, 1, 22, 0) });
    await showDashboard({}, { fakeTimers: true });
    expect(screen.queryByRole("button", { name: "This Week" })).toBeNull();
    await advance(2 * H);
    // The old week stays: no card is today, the log-to day is in the next week.
    expect(screen.getByTestId("week-range")).toHaveTextContent("Oct 26 – Nov 1, 2025");
    expect(todayBadges()).toEqual([]);
    expect(loggingHere()).toEqual([]);
    expect(loggingFor()).toBe("Logging for Sun, Nov 2");
    expect(screen.getByRole("button", { name: "This Week" })).toBeInTheDocument();
    await advance(24 * H); // 23:00 on Sunday, the clocks having gone back
    expect(loggingFor()).toBe("Logging for Sun, Nov 2");
    await advance(H);
    expect(loggingFor()).toBe("Logging for Mon, Nov 3");
  });

  it("rolls through the spring day of 23 hours at its midnight", async () => {
    vi.useFakeTimers({ now: new Date(2025, 2, 8, 23, 0) });
    await showDashboard({}, { fakeTimers: true });
    await advance(H);
    expect(loggingFor()).toBe("Logging for Sun, Mar 9");
    await advance(23 * H - 1);
    expect(loggingFor()).toBe("Logging for Sun, Mar 9");
    await advance(1);
    expect(loggingFor()).toBe("Logging for Mon, Mar 10");
  });

  it("stops checking when the page is left", async () => {
    vi.useFakeTimers({ now: new Date(2025, 5, 11, 23, 0) });
    const { unmount } = await showDashboard({}, { fakeTimers: true });
    const armed = vi.getTimerCount(); // the midnight check and the store's hourly calendar refresh
    unmount();
    expect(vi.getTimerCount()).toBe(armed - 1);
  });
});

describe("weeks, filters, copying and deleting", () => {
  const LOGS = [
    log(1, "2025-06-09", 1.5, "kickoff", { client_id: 1 }),
    log(2, "2025-06-09", 0.75, "review", { client_id: 1 }),
    log(3, "2025-06-09", 2, "", { client_id: 2 }),
    log(4, "2025-06-09", 1, "", { preset_id: 1 }),
    log(5, "2025-06-09", 0.5, "", {}),
  ];

  async function shownJune() {
    const world = await showDashboard({ logs: LOGS });
    act(() => world.useAppStore.setState({ currentWeekStart: new Date(2025, 5, 8) }));
    await act(() => world.useAppStore.getState().refreshWeek());
    return world;
  }

  it("moves between weeks and back to this week", async () => {
    vi.useFakeTimers({ now: WED });
    const { bridge } = await showDashboard({}, { fakeTimers: true });
    expect(screen.queryByRole("button", { name: "This Week" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Previous week" }));
    fireEvent.click(screen.getByRole("button", { name: "Previous week" }));
    await settle();
    expect(screen.getByTestId("week-range")).toHaveTextContent("May 25 – May 31, 2025");
    fireEvent.click(screen.getByRole("button", { name: "Next week" }));
    await settle();
    expect(screen.getByTestId("week-range")).toHaveTextContent("Jun 1 – Jun 7, 2025");
    fireEvent.click(screen.getByRole("button", { name: "This Week" }));
    await settle();
    expect(screen.getByTestId("week-range")).toHaveTextContent("Jun 8 – Jun 14, 2025");
    expect(bridge.calls("get_week_view").map((a) => a?.weekStart)).toEqual([
      "2025-06-08", "2025-06-01", "2025-05-25", "2025-06-01", "2025-06-08",
    ]);
    await settle();
    expect(screen.queryByRole("button", { name: "This Week" })).toBeNull();
    expect(cards()).toHaveLength(7);
  });

  it("filters rows by client and preset chips, and clears", async () => {
    await shownJune();
    const bar = screen.getByTestId("filter-bar");
    expect(within(bar).getAllByRole("button").map((b) => b.textContent)).toEqual([
      "Acme", "Globex", "Initech", "Admin", "Review", "Stand-up",
    ]);
    expect(within(bar).getByText("|")).toBeInTheDocument();
    expect(rowNames("2025-06-09")).toEqual(["Acme", "Admin", "Globex", "Unknown"]);

    fireEvent.click(within(bar).getByRole("button", { name: "Acme" }));
    expect(rowNames("2025-06-09")).toEqual(["Acme"]);
    expect(within(cardOf("2025-06-09")).getByTestId("day-total")).toHaveTextContent("5.75h");
    const globex = within(bar).getByRole("button", { name: "Globex" });
    fireEvent.click(globex);
    expect(globex.style.borderColor).toBe("rgb(236, 72, 153)");
    expect(globex.style.backgroundColor).toBe("rgba(236, 72, 153, 0.125)");
    expect(rowNames("2025-06-09")).toEqual(["Acme", "Globex"]);
    fireEvent.click(within(bar).getByRole("button", { name: "Admin" }));
    expect(rowNames("2025-06-09")).toEqual(["Acme", "Admin", "Globex"]);
    fireEvent.click(within(bar).getByRole("button", { name: "Acme" }));
    expect(rowNames("2025-06-09")).toEqual(["Admin", "Globex"]);
    expect(within(cardOf("2025-06-10")).getByText("No entries logged")).toBeInTheDocument();

    fireEvent.click(within(bar).getByRole("button", { name: "clear" }));
    expect(within(bar).queryByRole("button", { name: "clear" })).toBeNull();
    expect(rowNames("2025-06-09")).toEqual(["Acme", "Admin", "Globex", "Unknown"]);
  });

  it("shows no filter bar without clients and presets", async () => {
    await showDashboard({ clients: [], presets: [] });
    expect(screen.queryByTestId("filter-bar")).toBeNull();
  });

  it.each([
    [true, "Acme", "2.25 hrs - kickoff; review"],
    [false, "Acme", "kickoff; review"],
    [true, "Globex", "2 hrs - "],
    [false, "Globex", ""],
  ])("copies a row (with hours: %s) of %s as %j, with a check mark for 2 s", async (withHours, name, text) => {
    const { useAppStore } = await shownJune();
    if (!withHours) act(() => useAppStore.getState().toggleCopyIncludesHours());
    vi.useFakeTimers();
    const row = within(cardOf("2025-06-09")).getAllByTestId("entry-row").find((r) => r.textContent!.includes(name))!;
    fireEvent.click(within(row).getByTitle("Copy to clipboard"));
    await settle();
    expect(writeText).toHaveBeenCalledWith(text);
    expect(within(row).getByLabelText("Copied")).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(1999));
    expect(within(row).getByLabelText("Copied")).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(within(row).queryByLabelText("Copied")).toBeNull();
  });

  it("shows no check mark when the clipboard refuses", async () => {
    await shownJune();
    writeText.mockRejectedValueOnce(new DOMException("denied", "NotAllowedError"));
    const row = within(cardOf("2025-06-09")).getAllByTestId("entry-row")[0];
    fireEvent.click(within(row).getByTitle("Copy to clipboard"));
    await flush();
    expect(within(row).queryByLabelText("Copied")).toBeNull();
  });

  it("deletes a row's logs only once confirmed, then re-reads the week", async () => {
    const { bridge, logs } = await shownJune();
    const acme = () => within(cardOf("2025-06-09")).getAllByTestId("entry-row")[0];
    fireEvent.click(within(acme()).getByTitle("Delete all entries"));
    expect(screen.getByRole("dialog")).toHaveTextContent('Delete all logs for "Acme" on this day?');
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await flush();
    expect(bridge.calls("delete_logs")).toEqual([]);

    fireEvent.click(within(acme()).getByTitle("Delete all entries"));
    const reads = bridge.calls("get_week_view").length;
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    await flush();
    expect(bridge.calls("delete_logs")).toEqual([{ ids: [1, 2] }]);
    expect(bridge.calls("get_week_view")).toHaveLength(reads + 1);
    expect(logs.map((l) => l.id)).toEqual([3, 4, 5]);
    expect(rowNames("2025-06-09")).toEqual(["Admin", "Globex", "Unknown"]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("sends one deletion for a confirm pressed again while the dialog goes and the host deletes", async () => {
    const { bridge } = await shownJune();
    const answer = deferred<null>();
    bridge.on("delete_logs", () => answer.promise);
    fireEvent.click(within(within(cardOf("2025-06-09")).getAllByTestId("entry-row")[0]).getByTitle("Delete all entries"));
    const confirm = screen.getByRole("button", { name: "Delete" });
    // The dialog fades out after the first press; a second press can still land on it.
    act(() => {
      confirm.click();
      confirm.click();
    });
    await flush();
    expect(bridge.calls("delete_logs")).toEqual([{ ids: [1, 2] }]);
    await act(async () => answer.resolve(null));
    await flush();
    expect(bridge.calls("delete_logs")).toHaveLength(1);
  });

  it.each([
    // [the day, the row deleted, where the focus goes: a row's bin of that day, or its header]
    ["2025-06-09", "Admin", "Globex"],
    ["2025-06-09", "Unknown", "Globex"],
    // Its only row: the day's own header, never a row of a later day.
    ["2025-06-10", "Acme", "header"],
  ])("on %s, deleting the row %s hands the focus to %s in that day", async (date, name, to) => {
    const world = await showDashboard({
      logs: [...LOGS, log(6, "2025-06-10", 1, "", { client_id: 1 }), log(7, "2025-06-12", 1, "", { client_id: 2 })],
    });
    act(() => world.useAppStore.setState({ currentWeekStart: new Date(2025, 5, 8) }));
    await act(() => world.useAppStore.getState().refreshWeek());
    const row = (n: string) =>
      within(cardOf(date))
        .getAllByTestId("entry-row")
        .find((r) => r.querySelector("span.font-semibold")!.textContent === n)!;
    const bin = within(row(name)).getByTitle("Delete all entries");
    act(() => bin.focus());
    fireEvent.click(bin);
    // The question takes no focus: its button gets it as it is pressed.
    const yes = screen.getByRole("button", { name: "Delete" });
    act(() => yes.focus());
    fireEvent.click(yes);
    await flush();
    expect(rowNames(date)).not.toContain(name);
    const want =
      to === "header" ? within(cardOf(date)).getByTestId("day-header") : within(row(to)).getByTitle("Delete all entries");
    expect(want).toHaveFocus();
  });

  it("re-reads the week after a deletion that failed part way, and says why", async () => {
    const { bridge, logs } = await shownJune();
    bridge.on("delete_logs", (a) => {
      const i = logs.findIndex((l) => l.id === (a.ids as number[])[0]);
      logs.splice(i, 1);
      throw "database is locked";
    });
    fireEvent.click(within(within(cardOf("2025-06-09")).getAllByTestId("entry-row")[0]).getByTitle("Delete all entries"));
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    await flush();
    const acme = within(cardOf("2025-06-09")).getAllByTestId("entry-row")[0];
    expect(within(acme).getByText("0.75h")).toBeInTheDocument();
    expect(within(acme).getByTitle("Show 1 entry")).toBeInTheDocument();
    expect(within(screen.getByTestId("toast-stack")).getByRole("alert")).toHaveTextContent(/^database is locked$/);
  });
});

describe("what a screen reader is told", () => {
  it("a day's header names its parts apart; its rows are a list whose buttons name the row and the day", async () => {
    vi.useFakeTimers({ now: WED });
    await showDashboard(
      { logs: [log(1, "2025-06-09", 1.5, "kickoff", { client_id: 1 }), log(2, "2025-06-11", 2, "", { preset_id: 1 })] },
      { fakeTimers: true },
    );
    const header = (date: string) => cardOf(date).querySelector("button")!;
    // The test's reckoning of names trims the separators' spaces; the engine's keeps them.
    expect(header("2025-06-09")).toHaveAccessibleName(/^Monday, Jun 9, ?1\.5h$/);
    expect(header("2025-06-11")).toHaveAccessibleName(/^Today, ?Wednesday, Jun 11, ?logging here, ?2h$/);
    expect(header("2025-06-10")).toHaveAccessibleName("Tuesday, Jun 10");

    const list = within(cardOf("2025-06-09")).getByRole("list");
    const [row] = within(list).getAllByRole("listitem");
    expect(row).toHaveAttribute("data-testid", "entry-row");
    for (const name of ["Show 1 entry", "Copy to clipboard", "Delete all entries"]) {
      expect(within(row).getByRole("button", { name })).toHaveAccessibleDescription("Acme Monday, Jun 9");
    }
    expect(within(cardOf("2025-06-11")).getByRole("button", { name: "Copy to clipboard" })).toHaveAccessibleDescription(
      "Admin Wednesday, Jun 11",
    );
  });

  it("the week range is a live text whose new week comes in an element of its own", async () => {
    vi.useFakeTimers({ now: WED });
    await showDashboard({}, { fakeTimers: true });
    const range = screen.getByTestId("week-range");
    expect(range).toHaveAttribute("role", "status");
    const shown = within(range).getByText("Jun 8 – Jun 14, 2025");
    fireEvent.click(screen.getByRole("button", { name: "Next week" }));
    await settle();
    expect(screen.getByTestId("week-range")).toBe(range);
    const next = within(range).getByText("Jun 15 – Jun 21, 2025");
    expect(next).not.toBe(shown);
    expect(next.parentElement).toBe(range);
  });
});
