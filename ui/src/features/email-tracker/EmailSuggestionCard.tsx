"use client";

import { motion, useIsPresent } from "framer-motion";
import { X, Zap } from "lucide-react";
import { forwardRef, useId } from "react";
import { leavingMark, WRITES } from "@/lib/focus";
import type { EmailSuggestion } from "@/lib/types";
import { sentLine } from "./grouping";
import { MinuteButtons } from "./MinuteButtons";

export interface EmailSuggestionCardProps {
  email: EmailSuggestion;
  chosen: number | undefined;
  onChoose: (minutes: number) => void;
  onDismiss: () => void;
}

/** One pending e-mail of a client: its duration buttons and its dismiss cross. */
export const EmailSuggestionCard = forwardRef<HTMLDivElement, EmailSuggestionCardProps>(
  function EmailSuggestionCard({ email, chosen, onChoose, onDismiss }, ref) {
    const present = useIsPresent();
    // The card's buttons are described by its subject and sent line: "Dismiss" and "15m" name no e-mail.
    const id = useId();
    const about = `${id}-subject ${id}-sent`;
    return (
      <motion.div
        ref={ref}
        layout
        initial={{ opacity: 0, y: 8 }}
        animate={{ opacity: 1, y: 0 }}
        exit={{ opacity: 0, y: -8 }}
        data-testid="email-card"
        role="group"
        aria-labelledby={`${id}-subject`}
        {...leavingMark(present)}
        className="glass rounded-card mb-2 p-3"
      >
        <div className="flex items-start gap-2">
          <p
            id={`${id}-subject`}
            className="min-w-0 flex-1 truncate text-sm font-medium text-text-primary"
            title={email.subject}
          >
            {email.subject}
          </p>
          <button
            type="button"
            title="Dismiss"
            aria-label="Dismiss"
            aria-describedby={about}
            {...WRITES}
            onClick={onDismiss}
            className="shrink-0 text-text-muted transition-colors hover:text-text-secondary"
          >
            <X size={13} />
          </button>
        </div>
        <p id={`${id}-sent`} className="mt-0.5 text-xs text-text-muted">
          {sentLine(email)}
        </p>
        {email.matched_client_name ? (
          <div className="mt-1 flex items-center gap-1.5 text-xs">
            <Zap size={11} className="shrink-0 text-teal" />
            <span className="truncate text-teal" title={email.matched_client_name}>
              {email.matched_client_name}
            </span>
            <span className="shrink-0 text-text-muted">via {email.match_reason}</span>
          </div>
        ) : null}
        <div className="mt-2 flex flex-wrap gap-1">
          <MinuteButtons value={chosen} onPick={onChoose} size="px-2 py-0.5 text-[11px]" describedBy={about} />
        </div>
      </motion.div>
    );
  },
);

export default EmailSuggestionCard;
