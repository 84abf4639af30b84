"use client";

import { AnimatePresence, motion } from "framer-motion";
import { Check, RefreshCw } from "lucide-react";
import { WRITES } from "@/lib/focus";
import { minutesLabel } from "@/lib/minutes";
import { getClientColor } from "@/lib/utils";
import { EmailSuggestionCard } from "./EmailSuggestionCard";
import { countLabel, type ClientGroup } from "./grouping";

export interface ClientEmailBatchProps {
  group: ClientGroup;
  selections: Readonly<Record<string, number>>;
  /** This batch is being logged. */
  logging: boolean;
  /** Some batch is being logged: no Log button can be pressed. */
  locked: boolean;
  onChoose: (id: string, minutes: number) => void;
  onDismiss: (id: string) => void;
  onLog: () => void;
  /** The id of the day's heading, which describes the Log button with the client in its name. */
  dayHeadingId: string;
}

/** A client's pending e-mails of one day, and the bar that logs the chosen ones as one entry. */
export function ClientEmailBatch({
  group,
  selections,
  logging,
  locked,
  onChoose,
  onDismiss,
  onLog,
  dayHeadingId,
}: ClientEmailBatchProps) {
  const chosen = group.emails.filter((e) => selections[e.id] !== undefined);
  const total = chosen.reduce((sum, e) => sum + selections[e.id], 0);
  const label = minutesLabel(total);

  return (
    <div data-testid="client-batch">
      {/* A heading under the day's: the client and the count of its e-mails are read as one line. */}
      <div role="heading" aria-level={4} className="mb-2 flex items-center gap-2 text-xs">
        <span className="h-2 w-2 shrink-0 rounded-full" style={{ backgroundColor: getClientColor(group.clientId) }} />
        <span className="truncate font-semibold text-text-secondary" title={group.clientName}>
          {group.clientName}
        </span>
        <span className="shrink-0 text-text-muted">·</span>
        <span className="shrink-0 text-text-muted">{countLabel(group.emails.length, "email")}</span>
      </div>
      <AnimatePresence mode="popLayout">
        {group.emails.map((e) => (
          <EmailSuggestionCard
            key={e.id}
            email={e}
            chosen={selections[e.id]}
            onChoose={(m) => onChoose(e.id, m)}
            onDismiss={() => onDismiss(e.id)}
          />
        ))}
      </AnimatePresence>
      {chosen.length > 0 && (
        <motion.div
          initial={{ height: 0, opacity: 0 }}
          animate={{ height: "auto", opacity: 1 }}
          className="overflow-hidden"
        >
          <div
            role="group"
            className="rounded-btn flex items-center justify-between gap-3 border border-teal/20 bg-teal/5 px-3 py-2 text-xs"
          >
            <span className="shrink-0 text-text-secondary">
              {countLabel(chosen.length, "email")} · {label} total
            </span>
            <motion.button
              type="button"
              {...WRITES}
              disabled={locked}
              whileHover={{ scale: 1.02 }}
              whileTap={{ scale: 0.98 }}
              onClick={onLog}
              title={`Log ${label} for ${group.clientName}`}
              aria-describedby={dayHeadingId}
              className="rounded-btn flex min-w-0 items-center gap-1.5 border border-teal/30 bg-teal/10 px-3 py-1 font-semibold text-teal transition-colors hover:bg-teal/20 disabled:cursor-not-allowed disabled:opacity-60"
            >
              {logging ? (
                <RefreshCw size={11} className="shrink-0 animate-spin" />
              ) : (
                <Check size={11} className="shrink-0" />
              )}
              <span className="truncate">
                Log {label} for {group.clientName}
              </span>
            </motion.button>
          </div>
        </motion.div>
      )}
    </div>
  );
}

export default ClientEmailBatch;
