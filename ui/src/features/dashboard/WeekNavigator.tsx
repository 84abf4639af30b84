"use client";

import { AnimatePresence, motion } from "framer-motion";
import { ChevronLeft, ChevronRight, Clock } from "lucide-react";
import { LiveText } from "@/components/LiveText";
import { useAppStore } from "@/lib/store";
import { addDays, formatWeekRange, getWeekStart, toISODate } from "@/lib/utils";
import { formatHours } from "./format";
import { viewOfShownWeek } from "./week";

const navButton =
  "glass glass-flat flex h-8 w-8 items-center justify-center rounded-btn text-text-secondary transition-colors hover:border-teal hover:text-teal";

/** Previous and next week, the range with its total, and the way back to this week. */
export function WeekNavigator() {
  const currentWeekStart = useAppStore((s) => s.currentWeekStart);
  const weekView = useAppStore((s) => s.weekView);
  const goToPrevWeek = useAppStore((s) => s.goToPrevWeek);
  const goToNextWeek = useAppStore((s) => s.goToNextWeek);
  const refreshWeek = useAppStore((s) => s.refreshWeek);

  const shown = viewOfShownWeek(weekView, currentWeekStart);
  const isThisWeek = toISODate(currentWeekStart) === toISODate(getWeekStart());

  const thisWeek = () => {
    useAppStore.setState({ currentWeekStart: getWeekStart() });
    refreshWeek().catch(() => {});
  };

  return (
    <div className="ml-auto flex items-center gap-3">
      <motion.button
        type="button"
        aria-label="Previous week"
        whileHover={{ scale: 1.1, x: -2 }}
        whileTap={{ scale: 0.9 }}
        onClick={goToPrevWeek}
        className={navButton}
      >
        <ChevronLeft size={16} />
      </motion.button>
      <div className="flex min-w-[170px] flex-col items-center">
        <LiveText
          data-testid="week-range"
          className="text-sm font-semibold text-text-primary"
          text={formatWeekRange(currentWeekStart, addDays(currentWeekStart, 6))}
        />
        {shown && (
          <span data-testid="week-total" className="flex items-center gap-1 text-[11px] text-text-secondary">
            <Clock size={11} className="text-teal" />
            {formatHours(shown.total_hours)}h total
          </span>
        )}
      </div>
      <motion.button
        type="button"
        aria-label="Next week"
        whileHover={{ scale: 1.1, x: 2 }}
        whileTap={{ scale: 0.9 }}
        onClick={goToNextWeek}
        className={navButton}
      >
        <ChevronRight size={16} />
      </motion.button>
      <AnimatePresence>
        {!isThisWeek && (
          <motion.button
            key="this-week"
            type="button"
            initial={{ opacity: 0, scale: 0.8 }}
            animate={{ opacity: 1, scale: 1 }}
            exit={{ opacity: 0, scale: 0.8 }}
            onClick={thisWeek}
            className="rounded-btn border border-teal/30 px-3 py-1 text-xs whitespace-nowrap text-teal hover:bg-teal/10"
          >
            This Week
          </motion.button>
        )}
      </AnimatePresence>
    </div>
  );
}

export default WeekNavigator;
