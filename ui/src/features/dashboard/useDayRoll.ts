"use client";

import { useEffect, useRef } from "react";
import { toISODate } from "@/lib/utils";
import { msUntilNextMidnight } from "./dayRoll";

/**
 * Calls onNewDay(newDate, oldDate) when the local date changes. The check is
 * armed for each next local midnight afresh: a fixed 24-hour repeat would drift
 * to 23:00 after the autumn clock change and name the new day an hour early.
 */
export function useDayRoll(today: string, onNewDay: (date: string, previous: string) => void): void {
  const latest = useRef({ today, onNewDay });
  latest.current = { today, onNewDay };

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout>;
    const arm = () => {
      timer = setTimeout(() => {
        const now = toISODate(new Date());
        const { today: previous, onNewDay: notify } = latest.current;
        if (now !== previous) notify(now, previous);
        arm();
      }, msUntilNextMidnight(new Date()));
    };
    arm();
    return () => clearTimeout(timer);
  }, []);
}
