import { act, fireEvent, screen, within } from "@testing-library/react";
import { MotionGlobalConfig } from "framer-motion";
import { use } from "react";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "@/test/deferred";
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
