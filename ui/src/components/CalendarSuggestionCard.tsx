"use client";

import { motion, useIsPresent } from "framer-motion";
import { Plus, X, Zap } from "lucide-react";
import { forwardRef, useId } from "react";
import { api } from "@/lib/api";
import { leavingMark, WRITES } from "@/lib/focus";
import { hostTimeOfDay, localDayOf, matchedClientId, parseHostDateTime } from "@/lib/hostValues";
import { reportFailure, reported, useAppStore } from "@/lib/store";
import type { CalendarSuggestion, LogEntry } from "@/lib/types";
import { useHandOver } from "@/lib/useHandOver";
import { cn } from "@/lib/utils";

/** "Mon, Jan 8 · 9:00 AM · 1.5h" in local time; the duration alone when the start is unreadable. */
export function suggestionDetails(s: CalendarSuggestion): string {
  const hours = `${s.duration_hours}h`;
  const start = parseHostDateTime(s.start_time);
  if (!start) return hours;
  const day = start.toLocaleDateString("en-US", { weekday: "short", month: "short", day: "numeric" });
  return `${day} · ${hostTimeOfDay(s.start_time)} · ${hours}`;
}

/**
 * Logs the appointment on its own day: for its client, or without client and
 * preset ("Log as Misc"). Once the log is written the week and the list are
 * re-read and the toast offers UNDO whatever else fails, so that nobody logs
 * the same meeting twice to get the UNDO back.
 */
export async function logSuggestion(s: CalendarSuggestion): Promise<void> {
  const date = localDayOf(s.start_time);
  const clientId = matchedClientId(s);
  let entry: LogEntry;
  if (clientId !== null) {
    entry = await reported(api.logFromSuggestion(s.id, clientId, s.duration_hours, date, s.subject));
  } else {
    entry = await reported(
      api.createLog({
        client_id: null,
        preset_id: null,
        date,
        hours: s.duration_hours,
        notes: s.subject,
      }),
    );
    await api.dismissCalendarItem(s.id).catch(reportFailure);
  }
  const { refreshWeek, loadOutlookSuggestions, addToast } = useAppStore.getState();
  await Promise.allSettled([refreshWeek(), loadOutlookSuggestions()]);
  addToast({ message: `Logged ${s.duration_hours}h — ${s.subject}`, log_id: entry.id });
}

const MISC_HINT = "Log as Misc — meeting name saved as note";

export const SUGGESTION_CARD = '[data-testid="calendar-suggestion"]';
export const SUGGESTION_HEADING = '[data-testid="outlook-heading"]';

/** Dismisses the appointment for good and re-reads the list; no toast. */
export async function dismissSuggestion(s: CalendarSuggestion): Promise<void> {
  await reported(api.dismissCalendarItem(s.id));
  await useAppStore.getState().loadOutlookSuggestions();
}

export interface CalendarSuggestionCardProps {
  suggestion: CalendarSuggestion;
  onDismiss: (s: CalendarSuggestion) => Promise<void>;
}

export const CalendarSuggestionCard = forwardRef<HTMLDivElement, CalendarSuggestionCardProps>(
  function CalendarSuggestionCard({ suggestion: s, onDismiss }, ref) {
    // One action at a time per suggestion, whichever card started it, and none while a card leaves the list.
    const busy = useAppStore((st) => st.busySuggestions.includes(s.id));
    const present = useIsPresent();
    const disabled = busy || !present;
    const focus = useHandOver();

    const run = (action: () => Promise<void>) => () => {
      if (!present) return;
      // The card goes once acted on. Each control of a card writes: the focus goes to the column's heading.
      focus.take({ items: SUGGESTION_CARD, heading: () => document.querySelector(SUGGESTION_HEADING) });
      useAppStore
        .getState()
        .actOnSuggestion(s.id, action)
        .catch(() => {
          // The card stays for another try; a refused write has said why.
        });
    };

    const matched = matchedClientId(s) !== null;
    // The card's buttons are described by its subject and details: "Dismiss" and "Add to log" name no meeting.
    const id = useId();
    const about = `${id}-subject ${id}-details`;

    return (
      <motion.div
        ref={ref}
        layout
        initial={{ opacity: 0, x: 20 }}
        animate={{ opacity: 1, x: 0 }}
        exit={{ opacity: 0, x: 20 }}
        data-testid="calendar-suggestion"
        role="group"
        aria-labelledby={`${id}-subject`}
        {...leavingMark(present)}
        className="glass rounded-card mb-2 p-3"
      >
        <div className="mb-2 flex items-start gap-2">
          <div className="min-w-0 flex-1">
            <p id={`${id}-subject`} className="truncate text-sm font-medium text-text-primary" title={s.subject}>
              {s.subject}
            </p>
            <p id={`${id}-details`} className="mt-0.5 text-xs text-text-muted">
              {suggestionDetails(s)}
            </p>
          </div>
          <button
            type="button"
            title="Dismiss"
            aria-label="Dismiss"
            aria-describedby={about}
            {...WRITES}
            disabled={disabled}
            onClick={run(() => onDismiss(s))}
            className="shrink-0 text-text-muted transition-colors hover:text-text-secondary disabled:cursor-not-allowed"
          >
            <X size={13} />
          </button>
        </div>

        {s.matched_client_name ? (
          <div className="mb-2 flex items-center gap-1.5">
            <Zap size={11} className="shrink-0 text-teal" />
            <span className="truncate text-xs font-medium text-teal" title={s.matched_client_name}>
              {s.matched_client_name}
            </span>
            <span className="shrink-0 text-xs text-text-muted">via {s.match_reason}</span>
          </div>
        ) : null}

        <motion.button
          type="button"
          {...WRITES}
          disabled={disabled}
          title={matched ? undefined : MISC_HINT}
          aria-describedby={matched ? about : `${about} ${id}-hint`}
          whileHover={{ scale: 1.02 }}
          whileTap={{ scale: 0.98 }}
          onClick={run(() => logSuggestion(s))}
          className={cn(
            "rounded-btn flex w-full items-center justify-center gap-1.5 border py-1.5 text-xs font-medium transition-colors disabled:cursor-not-allowed",
            matched
              ? "border-teal/30 bg-teal/10 text-teal hover:border-teal hover:bg-teal/20"
              : "border-border bg-white/5 text-text-muted hover:bg-white/10 hover:text-text-secondary",
          )}
        >
          <Plus size={12} />
          {matched ? "Add to log" : "Log as Misc"}
        </motion.button>
        {/* The tooltip, still heard beside the meeting it logs. */}
        {!matched && (
          <span id={`${id}-hint`} hidden>
            {MISC_HINT}
          </span>
        )}
      </motion.div>
    );
  },
);

export default CalendarSuggestionCard;
