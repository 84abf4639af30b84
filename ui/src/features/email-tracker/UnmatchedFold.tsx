"use client";

import { CircleAlert, X } from "lucide-react";
import { useId } from "react";
import { WRITES } from "@/lib/focus";
import type { EmailSuggestion } from "@/lib/types";
import { countLabel, sentTimeLine } from "./grouping";

/** A day's e-mails that matched no client: they can only be dismissed here. */
export function UnmatchedFold({
  emails,
  onDismiss,
}: {
  emails: EmailSuggestion[];
  onDismiss: (id: string) => void;
}) {
  const id = useId();
  return (
    <details data-testid="unmatched-fold" className="mt-2 text-xs text-text-muted">
      <summary className="flex cursor-pointer list-none items-center gap-1.5">
        <CircleAlert size={11} />
        <span>
          {countLabel(emails.length, "unmatched email")} — configure domain matching in Settings
        </span>
      </summary>
      <div className="mt-2 ml-1 divide-y divide-border/40 border-l border-border/40 pl-3">
        {emails.map((e, i) => (
          <div key={e.id} data-testid="unmatched-email" className="flex items-center gap-2 py-1.5">
            <div className="min-w-0 flex-1">
              <p id={`${id}-${i}-subject`} className="truncate text-text-muted" title={e.subject}>
                {e.subject}
              </p>
              <p id={`${id}-${i}-sent`} className="text-[10px] text-text-muted/60">
                {sentTimeLine(e)}
              </p>
            </div>
            <button
              type="button"
              aria-label="Dismiss"
              aria-describedby={`${id}-${i}-subject ${id}-${i}-sent`}
              {...WRITES}
              onClick={() => onDismiss(e.id)}
              className="shrink-0 text-text-muted transition-colors hover:text-text-secondary"
            >
              <X size={12} />
            </button>
          </div>
        ))}
      </div>
    </details>
  );
}

export default UnmatchedFold;
