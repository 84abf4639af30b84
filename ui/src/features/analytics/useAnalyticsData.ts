"use client";

import { useEffect, useRef, useState } from "react";
import { api } from "@/lib/api";
import { useAppStore } from "@/lib/store";
import type { ClientProgress, DistributionSlice, WeeklyTotal } from "@/lib/types";
import { toISODate } from "@/lib/utils";

export const TREND_WEEKS = 4;

export interface AnalyticsData {
  progress: ClientProgress[];
  trend: WeeklyTotal[];
  distribution: DistributionSlice[];
  loading: boolean;
}

/** The three reports of the store's shown week, loaded together on every visit and week change. */
export function useAnalyticsData(): AnalyticsData {
  const currentWeekStart = useAppStore((s) => s.currentWeekStart);
  const [data, setData] = useState<AnalyticsData>({ progress: [], trend: [], distribution: [], loading: true });
  const latest = useRef(0);

  useEffect(() => {
    const run = ++latest.current;
    setData((d) => ({ ...d, loading: true }));
    const weekStart = toISODate(currentWeekStart);
    // The spinner stays until all three have answered, also when one fails early.
    void Promise.allSettled([
      api.getClientProgress(weekStart),
      api.getWeeklyTotals(TREND_WEEKS),
      api.getHoursDistribution(weekStart),
    ]).then(([progress, trend, distribution]) => {
      if (run !== latest.current) return;
      if (progress.status === "fulfilled" && trend.status === "fulfilled" && distribution.status === "fulfilled") {
        setData({ progress: progress.value, trend: trend.value, distribution: distribution.value, loading: false });
      } else {
        // A failed load keeps what was shown; the empty states say the rest.
        setData((d) => ({ ...d, loading: false }));
      }
    });
  }, [currentWeekStart]);

  return data;
}
