import { describe, expect, it } from "vitest";
import type { ClientProgress } from "@/lib/types";
import { donutEndAngle, donutGap, donutSlices, hasDistribution, sectorGap, targetRow, trendPoints } from "./analytics";

function progress(percentage: number, color: string | null = "#ec4899", id = 3): ClientProgress {
  return {
    client: { id, name: "Acme", nicknames: [], weekly_target: 10, sf_url: null, domain_match: null, color },
    logged_hours: 0,
    target_hours: 10,
    percentage,
  };
}

describe("target rows", () => {
  it.each([
    // percentage, fill %, over, caption
    [0, 0, false, "0% of weekly target"],
    [12.4, 12.4, false, "12% of weekly target"],
    [99.5, 99.5, false, "100% of weekly target"],
    [100, 100, false, "100% of weekly target"],
    [100.4, 100, true, "100% of weekly target"],
    [250, 100, true, "250% of weekly target"],
    [-40, 0, false, "-40% of weekly target"],
    [-12.5, 0, false, "-12% of weekly target"],
  ])("%s %% fills %s %% (over: %s) and reads %s", (pct, fill, over, caption) => {
    expect(targetRow(progress(pct))).toEqual({ color: "#ec4899", fill, over, caption });
  });

  it("takes the palette colour of the id when the client has none", () => {
    expect(targetRow(progress(50, null, 9)).color).toBe("#6366f1");
    expect(targetRow(progress(50, "", 0)).color).toBe("#2dd4bf");
  });
});

describe("trend points", () => {
  it("labels each week by its Monday in US English, in the host's order", () => {
    expect(
      trendPoints([
        { week_start: "2025-12-29", total_hours: 0 },
        { week_start: "2026-01-05", total_hours: 12.5 },
        { week_start: "2026-03-09", total_hours: 40 },
      ]),
    ).toEqual([
      { label: "Dec 29", hours: 0 },
      { label: "Jan 5", hours: 12.5 },
      { label: "Mar 9", hours: 40 },
    ]);
  });
});

describe("donut sectors", () => {
  const slice = (name: string, hours: number) => ({ name, hours, color: "#2dd4bf" });

  it("gives shares without positive hours no room, keeping them in the list", () => {
    expect(donutSlices([slice("A", 5), slice("B", 0), slice("C", -2)]).map((s) => [s.name, s.hours, s.size])).toEqual([
      ["A", 5, 5],
      ["B", 0, 0],
      ["C", -2, 0],
    ]);
  });

  it.each([
    [[5], 357],
    [[5, -2, 0], 357],
    [[5, 3], 360],
    [[0], 360],
  ])("hours %j end the ring at %s degrees", (hours, end) => {
    expect(donutEndAngle(donutSlices(hours.map((h, i) => slice(String(i), h))))).toBe(end);
  });

  it.each([
    [1, 3],
    [2, 3],
    [30, 3],
    [31, 90 / 31],
    [140, 90 / 140],
    [1000, 0.09],
  ])("%s sized sectors are %s degrees apart", (sized, gap) => {
    expect(sectorGap(sized)).toBeCloseTo(gap, 10);
  });

  it("keeps the gaps of any number of sectors to a quarter of the ring, never growing with more sectors", () => {
    let previous = Infinity;
    for (const n of [1, 2, 10, 29, 30, 31, 60, 140, 150, 500, 5000]) {
      expect(n * sectorGap(n)).toBeLessThanOrEqual(90);
      expect(sectorGap(n)).toBeLessThanOrEqual(previous);
      expect(sectorGap(n)).toBeGreaterThan(0);
      previous = sectorGap(n);
    }
  });

  it("counts only the slices that take room for the gap", () => {
    const hours = [...Array(60).fill(1), ...Array(60).fill(0)];
    expect(donutGap(donutSlices(hours.map((h, i) => slice(String(i), h))))).toBeCloseTo(1.5, 10);
  });

  it.each([
    [[], false],
    [[0], false],
    [[0, 0], false],
    [[0, -2], false],
    [[0, 0.25], true],
    [[5], true],
  ])("hours %j are something to draw: %s", (hours, drawn) => {
    expect(hasDistribution(hours.map((h, i) => slice(String(i), h)))).toBe(drawn);
  });
});
