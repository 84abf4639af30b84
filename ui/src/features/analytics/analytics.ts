import type { ClientProgress, DistributionSlice, WeeklyTotal } from "@/lib/types";
import { fromISODate, getClientColor } from "@/lib/utils";

export { formatHours } from "@/lib/utils";

/** The gap between neighbouring donut sectors, in degrees, while there are few of them. */
export const SECTOR_GAP_DEGREES = 3;

/** The most of the ring that gaps may take, in degrees: the sectors always keep the rest. */
export const GAPS_MAX_DEGREES = 90;

/**
 * The gap between neighbouring sectors for a ring of this many sized sectors.
 * A fixed gap per sector sums past the whole circle with many clients (120
 * sectors of 3 degrees leave no room), so the gaps share a fixed part of it.
 */
export function sectorGap(sized: number): number {
  return sized > 0 ? Math.min(SECTOR_GAP_DEGREES, GAPS_MAX_DEGREES / sized) : SECTOR_GAP_DEGREES;
}

function sizedCount(slices: DonutSlice[]): number {
  return slices.filter((s) => s.size > 0).length;
}

/** The gap to draw between the sectors of these slices. */
export function donutGap(slices: DonutSlice[]): number {
  return sectorGap(sizedCount(slices));
}

export interface TrendPoint {
  label: string;
  hours: number;
}

/** One point per week, oldest first, labelled with the week's first day ("Dec 15"). */
export function trendPoints(trend: WeeklyTotal[]): TrendPoint[] {
  return trend.map((w) => ({
    label: fromISODate(w.week_start).toLocaleDateString("en-US", { month: "short", day: "numeric" }),
    hours: w.total_hours,
  }));
}

export interface TargetRow {
  color: string;
  over: boolean;
  /** Width of the bar's fill in per cent of the track. */
  fill: number;
  caption: string;
}

export function targetRow(p: ClientProgress): TargetRow {
  const over = p.percentage > 100;
  return {
    color: p.client.color || getClientColor(p.client.id),
    over,
    // Hours may be negative; a negative width would be dropped and draw a full bar.
    fill: Math.max(0, Math.min(p.percentage, 100)),
    caption: `${Math.round(p.percentage)}% of weekly target`,
  };
}

export interface DonutSlice extends DistributionSlice {
  /** The sector's size: a share of no or negative hours takes no room on the ring. */
  size: number;
}

export function donutSlices(slices: DistributionSlice[]): DonutSlice[] {
  return slices.map((s) => ({ ...s, size: s.hours > 0 ? s.hours : 0 }));
}

/** Whether the week has hours to draw: slices of 0 h (or less) take no room, so they count as no entries. */
export function hasDistribution(slices: DistributionSlice[]): boolean {
  return donutSlices(slices).some((s) => s.size > 0);
}

/**
 * Where the ring ends. The charting library leaves out the gap when only one
 * sector has a size; ending early keeps the 3-degree gap of a lone sector.
 */
export function donutEndAngle(slices: DonutSlice[]): number {
  return sizedCount(slices) === 1 ? 360 - SECTOR_GAP_DEGREES : 360;
}
