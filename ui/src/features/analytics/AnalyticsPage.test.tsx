import { act, render, screen, within } from "@testing-library/react";
import { MotionGlobalConfig } from "framer-motion";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { hostError, installBridge, type BridgeDouble } from "@/test/bridgeDouble";
import { AnimationControllerProvider } from "recharts";
import { allowMotion, manualChartClock, prepareCharts } from "@/test/charts";
import { deferred } from "@/test/deferred";
import { useAppStore } from "@/lib/store";
import type { Client, ClientProgress, DistributionSlice, WeeklyTotal } from "@/lib/types";
import { addDays, getWeekStart, toISODate } from "@/lib/utils";
import { AnalyticsPage } from "./AnalyticsPage";
import { trendPoints } from "./analytics";
import { TrendChart } from "./TrendChart";

vi.mock("next/navigation", () => ({
  usePathname: () => "/analytics/",
  useRouter: () => ({ push: vi.fn(), replace: vi.fn(), prefetch: vi.fn(), back: vi.fn() }),
}));

function client(id: number, name: string, color: string | null = null): Client {
  return { id, name, nicknames: [], weekly_target: 10, sf_url: null, domain_match: null, color };
}

function row(c: Client, logged: number, target: number, percentage: number): ClientProgress {
  return { client: c, logged_hours: logged, target_hours: target, percentage };
}

const PROGRESS = [
  row(client(4, "Dune", "#ec4899"), 5, 2, 250),
  row(client(3, "Cove"), 10.04, 10, 100.4),
  row(client(2, "Bay", "#10b981"), 4, 4, 100),
  row(client(9, "Fjord"), 3, 0, 0),
  row(client(5, "Esker", "#f97316"), -2, 5, -40),
];
const TREND: WeeklyTotal[] = [
  { week_start: "2026-11-23", total_hours: 0 },
  { week_start: "2026-11-30", total_hours: 7.5 },
  { week_start: "2026-12-07", total_hours: 12 },
  { week_start: "2026-12-14", total_hours: 20.04 },
];
const SLICES: DistributionSlice[] = [
  { name: "Cove", hours: 10.04, color: "#2dd4bf" },
  { name: "Dune", hours: 5, color: "#6366f1" },
  { name: "Bay", hours: 4, color: "#f59e0b" },
];

let bridge: BridgeDouble;
let restoreSize: () => void;

function reportsAnswer(progress = PROGRESS, trend = TREND, slices = SLICES) {
  bridge.on("get_client_progress", () => progress);
  bridge.on("get_weekly_totals", () => trend);
  bridge.on("get_hours_distribution", () => slices);
}


const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
  restoreSize = prepareCharts();
});
afterAll(() => restoreSize());

beforeEach(() => {
  // The page reads nothing of the store but the shown week.
  useAppStore.setState({ currentWeekStart: getWeekStart() });
  bridge = installBridge({
    get_clients: () => [],
    get_presets: () => [],
    get_templates: () => [],
    get_week_view: (a) => ({ week_start: a.weekStart, week_end: a.weekStart, days: [], total_hours: 0 }),
    get_outlook_suggestions: () => [],
    get_app_settings: () => ({}),
  });
});

describe("loading", () => {
  it("asks for the three reports of the store's week at once and shows a spinner until all have answered", async () => {
    const answers = [deferred<unknown>(), deferred<unknown>(), deferred<unknown>()];
    bridge.on("get_client_progress", () => answers[0].promise);
    bridge.on("get_weekly_totals", () => answers[1].promise);
    bridge.on("get_hours_distribution", () => answers[2].promise);
    render(<AnalyticsPage />);
    await flush();

    const weekStart = toISODate(useAppStore.getState().currentWeekStart);
    expect(bridge.calls("get_client_progress")).toEqual([{ weekStart }]);
    expect(bridge.calls("get_weekly_totals")).toEqual([{ weeksBack: 4 }]);
    expect(bridge.calls("get_hours_distribution")).toEqual([{ weekStart }]);
    const order = bridge.invoke.mock.calls.map((c) => c[0]).filter((c) => /progress|totals|distribution/.test(c));
    expect(order).toEqual(["get_client_progress", "get_weekly_totals", "get_hours_distribution"]);

    answers[0].resolve(PROGRESS);
    answers[2].resolve(SLICES);
    await flush();
    expect(screen.getByTestId("analytics-spinner")).toBeInTheDocument();
    expect(screen.queryByText("Weekly Targets")).toBeNull();

    answers[1].resolve(TREND);
    await flush();
    expect(screen.queryByTestId("analytics-spinner")).toBeNull();
    expect(screen.getAllByTestId("target-row")).toHaveLength(5);
  });

  it("keeps the spinner when one report fails until the others have answered too", async () => {
    const totals = deferred<unknown>();
    reportsAnswer();
    bridge.on("get_client_progress", () => hostError("database is locked"));
    bridge.on("get_weekly_totals", () => totals.promise);
    render(<AnalyticsPage />);
    await flush();
    expect(screen.getByTestId("analytics-spinner")).toBeInTheDocument();

    totals.resolve(TREND);
    await flush();
    expect(screen.queryByTestId("analytics-spinner")).toBeNull();
    expect(screen.getByText("No data this week")).toBeInTheDocument();
    expect(screen.getByText("Not enough data")).toBeInTheDocument();
  });

  it("shows the three empty states when a report fails, without a message", async () => {
    reportsAnswer();
    bridge.on("get_weekly_totals", () => hostError("disk I/O error"));
    render(<AnalyticsPage />);
    await flush();
    expect(screen.queryByTestId("analytics-spinner")).toBeNull();
    expect(screen.getByText("No data this week")).toBeInTheDocument();
    expect(screen.getByText("Not enough data")).toBeInTheDocument();
    expect(screen.getByText("No entries this week")).toBeInTheDocument();
    expect(screen.queryByText(/disk I\/O/)).toBeNull();
  });

  it("re-loads when the shown week changes; a failed re-load keeps every list as it was", async () => {
    reportsAnswer();
    render(<AnalyticsPage />);
    await flush();
    expect(screen.getAllByTestId("target-row")).toHaveLength(5);

    bridge.on("get_client_progress", () => []);
    bridge.on("get_hours_distribution", () => hostError("database is locked"));
    const next = addDays(useAppStore.getState().currentWeekStart, 7);
    act(() => useAppStore.setState({ currentWeekStart: next }));
    await flush();

    expect(bridge.calls("get_client_progress").at(-1)).toEqual({ weekStart: toISODate(next) });
    expect(bridge.calls("get_hours_distribution").at(-1)).toEqual({ weekStart: toISODate(next) });
    expect(screen.getAllByTestId("target-row")).toHaveLength(5);
    expect(screen.queryByText("No entries this week")).toBeNull();
  });

  it("drops the answers of a week that is no longer shown", async () => {
    const slow = deferred<unknown>();
    reportsAnswer();
    bridge.on("get_client_progress", () => slow.promise);
    render(<AnalyticsPage />);
    await flush();

    bridge.on("get_client_progress", () => [PROGRESS[2]]);
    act(() => useAppStore.setState({ currentWeekStart: addDays(useAppStore.getState().currentWeekStart, -7) }));
    await flush();
    expect(screen.getAllByTestId("target-row")).toHaveLength(1);

    slow.resolve(PROGRESS);
    await flush();
    expect(screen.getAllByTestId("target-row").map((r) => r.textContent)).toEqual(["Bay4h / 4h100% of weekly target"]);
  });
});

describe("weekly targets", () => {
  it("draws one row per client in the host's order with its figures, bar and caption", async () => {
    reportsAnswer();
    render(<AnalyticsPage />);
    await flush();

    const rows = screen.getAllByTestId("target-row").map((r) => {
      const fill = within(r).getByTestId("target-fill");
      return {
        text: r.textContent,
        over: within(r).queryByText("Over target") !== null,
        width: fill.style.width,
        fill: fill.style.backgroundColor,
      };
    });
    expect(rows).toEqual([
      { text: "DuneOver target5h / 2h250% of weekly target", over: true, width: "100%", fill: "rgb(245, 158, 11)" },
      { text: "CoveOver target10.04h / 10h100% of weekly target", over: true, width: "100%", fill: "rgb(245, 158, 11)" },
      { text: "Bay4h / 4h100% of weekly target", over: false, width: "100%", fill: "rgb(16, 185, 129)" },
      // No colour of its own: id 9 takes palette position 1.
      { text: "Fjord3h / 0h0% of weekly target", over: false, width: "0%", fill: "rgb(99, 102, 241)" },
      { text: "Esker-2h / 5h-40% of weekly target", over: false, width: "0%", fill: "rgb(249, 115, 22)" },
    ]);
  });

  it("is a list with a row per client, so that a row's hours and its over-target mark are read with it", async () => {
    reportsAnswer();
    render(<AnalyticsPage />);
    await flush();
    const rows = screen.getAllByTestId("target-row");
    const list = rows[0].parentElement!;
    expect(list).toHaveAttribute("role", "list");
    expect(within(list).getAllByRole("listitem")).toEqual(rows);
  });
});

describe("charts", () => {
  it("labels the trend by the weeks' Mondays and draws the donut in the host's colours and order", async () => {
    reportsAnswer();
    const { container } = render(<AnalyticsPage />);
    await flush();

    const ticks = [...container.querySelectorAll(".recharts-xAxis-tick-labels .recharts-cartesian-axis-tick-value")];
    expect(ticks.map((t) => t.textContent)).toEqual(["Nov 23", "Nov 30", "Dec 7", "Dec 14"]);
    const sectors = [...container.querySelectorAll(".recharts-pie-sector path")];
    expect(sectors.map((s) => s.getAttribute("fill"))).toEqual(["#2dd4bf", "#6366f1", "#f59e0b"]);
    const legend = [...container.querySelectorAll(".recharts-legend-item")];
    expect(legend.map((l) => l.textContent)).toEqual(["Cove", "Dune", "Bay"]);
    // Without the line's entry motion (reduced motion here) the dots show at once.
    const dots = [...container.querySelectorAll(".recharts-line-dot")];
    expect(dots.map((d) => [d.getAttribute("r"), d.getAttribute("fill")])).toEqual(Array(4).fill(["4", "#2dd4bf"]));
  });

  it("sets the donut's legend below the chart's drawing box, so a wrapping legend takes none of the ring's room", async () => {
    reportsAnswer();
    const { container } = render(<AnalyticsPage />);
    await flush();
    const box = container.querySelector('[data-testid="donut-box"]')!;
    const chart = box.querySelector(".recharts-wrapper")!;
    const legend = [...box.querySelectorAll(".recharts-legend-item")];
    expect(legend.map((l) => l.textContent)).toEqual(["Cove", "Dune", "Bay"]);
    expect(legend.some((l) => chart.contains(l))).toBe(false);
    expect(chart.compareDocumentPosition(legend[0]) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });

  it("shows the trend's dots only once the line has been drawn in", async () => {
    const clock = manualChartClock();
    const restoreMotion = allowMotion();
    try {
      const { container } = render(
        <AnimationControllerProvider value={clock.controller}>
          <TrendChart points={trendPoints(TREND)} />
        </AnimationControllerProvider>,
      );
      const dots = () => container.querySelectorAll(".recharts-line-dot").length;
      await flush();
      act(() => clock.advance(1000)); // the line takes 1.5 s
      expect(container.querySelectorAll(".recharts-line-curve")).toHaveLength(1);
      expect(dots()).toBe(0);
      act(() => clock.advance(600));
      await flush();
      expect(dots()).toBe(4);
      act(() => clock.advance(2000));
      // Showing the dots does not start the line over.
      expect(clock.started).toBe(1);
      expect(dots()).toBe(4);
    } finally {
      restoreMotion();
    }
  });

  it("leaves a 3-degree gap in the ring of a lone slice, the ring starting at three o'clock", async () => {
    reportsAnswer(PROGRESS, TREND, [SLICES[0]]);
    const { container } = render(<AnalyticsPage />);
    await flush();
    const paths = [...container.querySelectorAll(".recharts-pie-sector path")];
    expect(paths).toHaveLength(1);
    // "M x0,y0 A r,r,0,large,sweep,x1,y1 ...": the outer arc from its start to its end.
    const n = (paths[0].getAttribute("d") ?? "").match(/-?\d+(\.\d+)?/g)!.map(Number);
    const [x0, y0, , , , , , x1, y1] = n;
    // The chart is 400 px wide: centred at x 200, the outer radius 75 to the right is three o'clock.
    expect(x0).toBe(275);
    const degrees = (Math.atan2(-(y1 - y0), x1 - 200) * 180) / Math.PI;
    expect(degrees).toBeCloseTo(-3, 1);
  });

  it("draws every sector of a week with 140 clients, each forward along the ring", async () => {
    const slices = Array.from({ length: 140 }, (_, i) => ({ name: `C${i}`, hours: 1 + (i % 3), color: "#6366f1" }));
    reportsAnswer(PROGRESS, TREND, slices);
    const { container } = render(<AnalyticsPage />);
    await flush();
    const paths = [...container.querySelectorAll(".recharts-pie-sector path")];
    expect(paths).toHaveLength(140);
    const arcs = paths.map((p) => (p.getAttribute("d") ?? "").match(/-?\d+(\.\d+)?/g)!.map(Number));
    // The first sector starts at three o'clock, so its first point gives the centre's height.
    const cy = arcs[0][1];
    const angle = (x: number, y: number) => (Math.atan2(-(y - cy), x - 200) * 180) / Math.PI;
    let drawn = 0;
    for (const [x0, y0, , , , , , x1, y1] of arcs) {
      const sweep = (angle(x1, y1) - angle(x0, y0) + 360) % 360;
      // A ring whose gaps take more than the circle gives sectors of negative size.
      expect(sweep).toBeGreaterThan(0.5);
      expect(sweep).toBeLessThan(5);
      drawn += sweep;
    }
    expect(drawn).toBeGreaterThanOrEqual(270 - 0.5);
  });

  it.each([
    ["without entries", []],
    ["whose logs are all 0 h", [{ name: "Cove", hours: 0, color: "#2dd4bf" }, { name: "Bay", hours: 0, color: "#f59e0b" }]],
  ])("leaves the distribution's empty state to a week %s while the trend is still drawn", async (_, slices) => {
    reportsAnswer([], TREND.map((w) => ({ ...w, total_hours: 0 })), slices);
    const { container } = render(<AnalyticsPage />);
    await flush();
    expect(screen.getByText("No data this week")).toBeInTheDocument();
    expect(screen.getByText("No entries this week")).toBeInTheDocument();
    expect(screen.queryByText("Not enough data")).toBeNull();
    expect(container.querySelectorAll(".recharts-line-curve")).toHaveLength(1);
    expect(screen.queryByTestId("donut-box")).toBeNull();
  });
});
