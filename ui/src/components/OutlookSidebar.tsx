"use client";

import { AnimatePresence, motion } from "framer-motion";
import { Calendar, RefreshCw } from "lucide-react";
import { useAppStore } from "@/lib/store";
import { useHandOver } from "@/lib/useHandOver";
import { CalendarSuggestionCard, dismissSuggestion } from "./CalendarSuggestionCard";

const columnSpring = { type: "spring", stiffness: 300, damping: 30 } as const;

/** The calendar column beside the Dashboard: the coming week's appointments as entries to log. */
export function OutlookSidebar() {
  const suggestions = useAppStore((s) => s.outlookSuggestions);
  const isSyncing = useAppStore((s) => s.isSyncing);
  const loadOutlookSuggestions = useAppStore((s) => s.loadOutlookSuggestions);
  // Refresh is disabled while the list is read, which takes the focus off it: it goes back once enabled.
  const focus = useHandOver();

  return (
    <motion.aside
      data-testid="outlook-sidebar"
      initial={{ width: 0, opacity: 0 }}
      animate={{ width: 280, opacity: 1 }}
      exit={{ width: 0, opacity: 0 }}
      transition={columnSpring}
      className="flex h-full shrink-0 flex-col overflow-hidden border-l border-border"
    >
      {/* Full width inside, so nothing reflows while the column opens or closes. */}
      <div className="flex h-full w-[280px] flex-col">
        <div className="flex items-center justify-between border-b border-border px-4 py-3">
          <div className="flex items-center gap-2">
            <Calendar size={15} className="text-indigo" />
            {/* Where the focus goes when the last card it stood on leaves. */}
            <h2 data-testid="outlook-heading" tabIndex={-1} className="text-sm font-semibold text-text-primary">
              Outlook
            </h2>
            {suggestions.length > 0 && (
              <span
                data-testid="suggestion-count"
                className="rounded-full bg-indigo/20 px-1.5 py-0.5 text-[10px] font-bold text-indigo"
              >
                {suggestions.length}
              </span>
            )}
          </div>
          <button
            type="button"
            title="Refresh suggestions"
            aria-label="Refresh suggestions"
            disabled={isSyncing}
            onClick={() => {
              focus.take({});
              void loadOutlookSuggestions();
            }}
            className="text-text-muted transition-colors hover:text-teal disabled:cursor-not-allowed"
          >
            <motion.span
              className="block"
              animate={{ rotate: isSyncing ? 360 : 0 }}
              transition={
                isSyncing ? { duration: 1, ease: "linear", repeat: Infinity } : { duration: 0.3 }
              }
            >
              <RefreshCw size={13} />
            </motion.span>
          </button>
        </div>

        <div className="flex-1 overflow-y-auto p-3">
          <AnimatePresence mode="popLayout">
            {suggestions.map((s) => (
              <CalendarSuggestionCard key={s.id} suggestion={s} onDismiss={dismissSuggestion} />
            ))}
          </AnimatePresence>
          {suggestions.length === 0 && (
            <motion.div
              initial={{ opacity: 0 }}
              animate={{ opacity: 1 }}
              className="flex h-40 flex-col items-center justify-center gap-3"
            >
              <Calendar size={28} className="text-border" />
              <p className="text-xs text-text-muted">No Outlook suggestions right now</p>
            </motion.div>
          )}
        </div>
      </div>
    </motion.aside>
  );
}

export default OutlookSidebar;
