import { act, fireEvent, screen, within } from "@testing-library/react";
import { MotionGlobalConfig } from "framer-motion";
import { use } from "react";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { getWeekStart, toISODate } from "@/lib/utils";
import type { CommandHandler } from "@/test/bridgeDouble";
import { deferred } from "@/test/deferred";
import { watchForText } from "@/test/textWatch";
import { flush, log, showDashboard } from "@/test/dashboardWorld";
import type { DayCardProps } from "./DayCard";

vi.mock("next/navigation", () => ({
  usePathname: () => "/",
  useRouter: () => ({ push: vi.fn(), replace: vi.fn(), prefetch: vi.fn(), back: vi.fn() }),
}));

// A card of a date listed here waits, while it is drawn, for its promise: the render that draws it stays
// unfinished, as a render of hundreds of rows does for a while, and only what was drawn before it is in sight.
const held = vi.hoisted(() => new Map<string, Promise<unknown>>());
vi.mock("./DayCard", async (importOriginal) => {
  const real = await importOriginal<typeof import("./DayCard")>();
  function HeldDayCard(props: DayCardProps) {
    const pending = held.get(props.day.date);
    if (pending) use(pending);
    return <real.DayCard {...props} />;
  }
  return { ...real, DayCard: HeldDayCard };
});

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});

beforeEach(() => held.clear());

const shownCards = () => screen.queryAllByTestId("day-card").filter((c) => !c.closest("[hidden]"));
const shownDates = () => shownCards().map((c) => c.getAttribute("data-date"));
const dayTotal = (date: string) =>
  within(shownCards().find((c) => c.getAttribute("data-date") === date)!).getByTestId("day-total").textContent;
const WEEK = ["2025-06-08", "2025-06-09", "2025-06-10", "2025-06-11", "2025-06-12", "2025-06-13", "2025-06-14"];

async function showWeekOfJune8(logs = [log(1, "2025-06-09", 2, "", { client_id: 1 }), log(2, "2025-06-03", 1, "", { client_id: 2 })]) {
  const world = await showDashboard({ logs });
  act(() => world.useAppStore.setState({ currentWeekStart: new Date(2025, 5, 8) }));
  await act(() => world.useAppStore.getState().refreshWeek());
  expect(shownDates()).toEqual(WEEK);
  return world;
}

describe("a week change while the new week's cards are still being drawn", () => {
  it("shows the new week's total at once, a loader in place of the cards, and none of the old week's", async () => {
    await showWeekOfJune8();
    const drawing = deferred();
    held.set("2025-06-01", drawing.promise);

    fireEvent.click(screen.getByRole("button", { name: "Previous week" }));
    await flush();
    expect(screen.getByTestId("week-range")).toHaveTextContent("Jun 1 – Jun 7, 2025");
    expect(screen.getByTestId("week-total")).toHaveTextContent("1h total");
    expect(screen.getByLabelText("Loading")).toBeInTheDocument();
    expect(shownCards()).toHaveLength(0);
    expect(screen.queryByText("No data for this week")).toBeNull();

    await act(async () => drawing.resolve(null));
    await flush();
    expect(screen.queryByLabelText("Loading")).toBeNull();
    expect(shownDates()).toEqual([
      "2025-06-01", "2025-06-02", "2025-06-03", "2025-06-04", "2025-06-05", "2025-06-06", "2025-06-07",
    ]);
    expect(dayTotal("2025-06-03")).toBe("1h");
    expect(screen.getByTestId("week-total")).toHaveTextContent("1h total");
  });

  it("keeps the shown week's cards in sight while a re-read of that week is drawn", async () => {
    const { logs, useAppStore } = await showWeekOfJune8();
    const drawing = deferred();
    held.set("2025-06-09", drawing.promise);
    logs.push(log(3, "2025-06-09", 1, "more", { client_id: 1 }));

    await act(() => useAppStore.getState().refreshWeek());
    expect(screen.getByTestId("week-total")).toHaveTextContent("3h total");
    expect(screen.queryByLabelText("Loading")).toBeNull();
    expect(shownDates()).toEqual(WEEK);
    expect(dayTotal("2025-06-09")).toBe("2h");

    await act(async () => drawing.resolve(null));
    await flush();
    expect(shownDates()).toEqual(WEEK);
    expect(dayTotal("2025-06-09")).toBe("3h");
  });
});

describe('the day area says "No data for this week" only of a week read and found empty', () => {
  const NO_DATA = "No data for this week";
  const emptyWeek = (weekStart: string) => ({ week_start: weekStart, week_end: weekStart, days: [], total_hours: 0 });

  it("shows the loader from the first frame until the first answer, never the empty text", async () => {
    const answer = deferred<unknown>();
    let watch!: ReturnType<typeof watchForText>;
    const { weekView } = await showDashboard({}, {
      before: (h) => {
        watch = watchForText(NO_DATA);
        h.bridge.on("get_week_view", () => answer.promise);
      },
    });
    expect(screen.getByLabelText("Loading")).toBeInTheDocument();
    expect(shownCards()).toHaveLength(0);
    await act(async () => answer.resolve(weekView(toISODate(getWeekStart()))));
    await flush();
    expect(shownCards()).toHaveLength(7);
    expect(watch.seen()).toBe(false);
  });

  it.each(["Previous week", "Next week"])(
    "keeps the loader through a week change (%s) whose answer is held, then shows the new week",
    async (arrow) => {
      const { bridge, weekView } = await showWeekOfJune8();
      const answer = deferred<unknown>();
      bridge.on("get_week_view", () => answer.promise);
      const watch = watchForText(NO_DATA);
      fireEvent.click(screen.getByRole("button", { name: arrow }));
      for (let i = 0; i < 3; i++) await flush();
      expect(screen.getByLabelText("Loading")).toBeInTheDocument();
      expect(shownCards()).toHaveLength(0);
      const asked = bridge.calls("get_week_view").at(-1)!.weekStart as string;
      expect(asked).toBe(arrow === "Next week" ? "2025-06-15" : "2025-06-01");
      await act(async () => answer.resolve(weekView(asked)));
      await flush();
      expect(shownDates()[0]).toBe(asked);
      expect(screen.queryByLabelText("Loading")).toBeNull();
      expect(watch.seen()).toBe(false);
    },
  );

  it.each([
    ["the first read", false],
    ["a week change", true],
  ])("says it once %s answers a week without days", async (_, change) => {
    const answer = deferred<unknown>();
    const world = await showDashboard({}, { before: (h) => h.bridge.on("get_week_view", () => answer.promise) });
    if (change) {
      await act(async () => answer.resolve(world.weekView(toISODate(getWeekStart()))));
      await flush();
      expect(shownCards()).toHaveLength(7);
      const next = deferred<unknown>();
      world.bridge.on("get_week_view", () => next.promise);
      fireEvent.click(screen.getByRole("button", { name: "Next week" }));
      await flush();
      expect(screen.queryByText(NO_DATA)).toBeNull();
      await act(async () => next.resolve(emptyWeek(toISODate(world.useAppStore.getState().currentWeekStart))));
    } else {
      expect(screen.queryByText(NO_DATA)).toBeNull();
      await act(async () => answer.resolve(emptyWeek(toISODate(getWeekStart()))));
    }
    await flush();
    expect(screen.getByText(NO_DATA)).toBeInTheDocument();
    expect(screen.queryByLabelText("Loading")).toBeNull();
    expect(shownCards()).toHaveLength(0);
  });
});

describe("a week whose read fails", () => {
  const UNREAD = "This week could not be read";
  const LOCKED = "database is locked";
  const failing = () => {
    throw LOCKED;
  };

  it.each([
    ["the first read", "get_week_view", false],
    ["the first read of the lists", "get_clients", false],
    ["a week change", "get_week_view", true],
  ])("says so with the host's text after %s, until a later read of that week answers", async (_, failed, change) => {
    let answer!: CommandHandler;
    const world = await showDashboard({}, {
      before: (h) => {
        answer = h.bridge.handler("get_week_view");
        if (!change) h.bridge.on(failed, failing);
      },
    });
    if (change) {
      expect(shownCards()).toHaveLength(7);
      world.bridge.on("get_week_view", failing);
      fireEvent.click(screen.getByRole("button", { name: "Next week" }));
      await flush();
    }
    const alert = screen.getByRole("alert");
    expect(alert).toHaveTextContent(UNREAD);
    expect(alert).toHaveTextContent(LOCKED);
    expect(screen.queryByLabelText("Loading")).toBeNull();
    expect(screen.queryByText("No data for this week")).toBeNull();
    expect(shownCards()).toHaveLength(0);
    expect(screen.queryByTestId("week-total")).toBeNull();

    // The host answers again: the next read of the week (here the one after a log) shows it.
    world.bridge.on("get_week_view", answer);
    await act(async () => world.bridge.emit("logs-updated"));
    await flush();
    expect(screen.queryByText(UNREAD)).toBeNull();
    expect(shownCards()).toHaveLength(7);
    expect(screen.getByTestId("week-total")).toHaveTextContent("0h total");
  });

  it("keeps the cards of a week in sight when its re-read fails, and says nothing", async () => {
    const { bridge } = await showWeekOfJune8();
    bridge.on("get_week_view", failing);
    await act(async () => bridge.emit("logs-updated"));
    await flush();
    expect(bridge.calls("get_week_view").at(-1)).toEqual({ weekStart: "2025-06-08" });
    expect(shownDates()).toEqual(WEEK);
    expect(dayTotal("2025-06-09")).toBe("2h");
    expect(screen.queryByText(UNREAD)).toBeNull();
  });

  it("keeps to the shown week's own failure when a read of a week left meanwhile fails", async () => {
    const { bridge, weekView } = await showWeekOfJune8();
    const left = deferred<unknown>();
    bridge.on("get_week_view", (a) => (a.weekStart === "2025-06-15" ? left.promise : failing()));
    fireEvent.click(screen.getByRole("button", { name: "Next week" }));
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Next week" }));
    await flush();
    expect(screen.getByTestId("week-range")).toHaveTextContent("Jun 22 – Jun 28, 2025");
    expect(screen.getByRole("alert")).toHaveTextContent(LOCKED);
    await act(async () => left.reject("disk I/O error"));
    await flush();
    expect(screen.getByRole("alert")).toHaveTextContent(LOCKED);
    expect(screen.getByRole("alert")).not.toHaveTextContent("disk I/O error");

    // Back on the week whose read failed meanwhile: it is read anew, with the loader until it answers.
    const again = deferred<unknown>();
    bridge.on("get_week_view", () => again.promise);
    fireEvent.click(screen.getByRole("button", { name: "Previous week" }));
    await flush();
    expect(screen.getByLabelText("Loading")).toBeInTheDocument();
    expect(screen.queryByRole("alert")).toBeNull();
    await act(async () => again.resolve(weekView("2025-06-15")));
    await flush();
    expect(shownDates()[0]).toBe("2025-06-15");
  });
});
