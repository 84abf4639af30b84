"use client";

import { AnimatePresence, motion } from "framer-motion";
import { Check, ChevronDown, ChevronUp, RefreshCw } from "lucide-react";
import { useId, useRef, useState } from "react";
import { LiveText } from "@/components/LiveText";
import { api } from "@/lib/api";
import { pageHeading, WRITES } from "@/lib/focus";
import { minutesLabel } from "@/lib/minutes";
import { reported } from "@/lib/store";
import type { LoggedEmailGroup } from "@/lib/types";
import { useHandOver } from "@/lib/useHandOver";
import { getClientColor } from "@/lib/utils";
import { countLabel, shortDay } from "./grouping";
import { MinuteButtons } from "./MinuteButtons";

const LOGGED_GROUP = '[data-testid="logged-group"]';
const ADJUST = "[data-adjust-times]";

const grow = {
  initial: { height: 0, opacity: 0 },
  animate: { height: "auto", opacity: 1 },
  exit: { height: 0, opacity: 0 },
};

/** One entry made from e-mails; its minutes can be re-allocated. */
export function LoggedEmailGroupCard({
  group,
  onSaved,
}: {
  group: LoggedEmailGroup;
  onSaved: () => void;
}) {
  const [expanded, setExpanded] = useState(false);
  const [editing, setEditing] = useState(false);
  const [edits, setEdits] = useState<Map<string, number>>(() => new Map());
  const [saving, setSaving] = useState(false);
  // The card's buttons are described by its client and day, an e-mail's minute buttons by its subject.
  const id = useId();
  const entryOf = `${id}-client ${id}-day`;
  const card = useRef<HTMLDivElement>(null);
  // Save and Cancel go with the editor: the focus goes back to "Adjust times", which takes their place.
  const focus = useHandOver();
  const handBack = () =>
    focus.take({
      back: () => card.current?.querySelector(ADJUST) ?? null,
      items: LOGGED_GROUP,
      heading: pageHeading,
    });

  const startEditing = () => {
    setEdits(new Map(group.emails.map((e) => [e.conversation_id, e.minutes_assigned])));
    setEditing(true);
    setExpanded(true);
  };

  const cancel = () => {
    handBack();
    setEditing(false);
    setEdits(new Map());
  };

  const setMinutes = (id: string, minutes: number) =>
    setEdits((current) => new Map(current).set(id, minutes));

  const save = async () => {
    if (saving) return;
    handBack();
    setSaving(true);
    try {
      // Every e-mail of the entry is sent, changed or not.
      await reported(
        api.updateEmailLogTimes(
          group.log_id,
          [...edits].map(([conversationId, minutes]) => ({ conversationId, minutes })),
        ),
      );
      setEditing(false);
      setEdits(new Map());
      onSaved();
    } catch {
      // The editor stays open with its values.
    } finally {
      setSaving(false);
    }
  };

  const newTotal = [...edits.values()].reduce((sum, m) => sum + m, 0);

  return (
    <div ref={card} data-testid="logged-group" className="glass rounded-card">
      <button
        type="button"
        aria-expanded={expanded}
        onClick={() => {
          if (!editing) setExpanded((e) => !e);
        }}
        className="flex w-full items-center gap-3 p-3 text-left"
      >
        <span className="h-2 w-2 shrink-0 rounded-full" style={{ backgroundColor: getClientColor(group.client_id) }} />
        <span className="min-w-0 flex-1">
          <span
            id={`${id}-client`}
            className="block truncate text-sm font-medium text-text-primary"
            title={group.client_name}
          >
            {group.client_name}
          </span>
          <span id={`${id}-day`} className="block text-xs text-text-muted">
            {shortDay(group.date)} · {countLabel(group.emails.length, "email")}
          </span>
        </span>
        <span className="shrink-0 rounded-full bg-teal/10 px-2 py-0.5 text-xs font-bold text-teal">
          {group.total_hours}h
        </span>
        {expanded ? (
          <ChevronUp size={14} className="text-text-muted" />
        ) : (
          <ChevronDown size={14} className="text-text-muted" />
        )}
      </button>

      <AnimatePresence initial={false}>
        {expanded && (
          <motion.div {...grow} className="overflow-hidden">
            <div className="border-t border-border/40 px-3 pt-2 pb-3">
              {group.emails.map((e, i) => {
                return (
                  <div
                    key={`${e.conversation_id}-${i}`}
                    data-testid="logged-email"
                    role="group"
                    aria-labelledby={`${id}-email-${i}`}
                    className="flex items-center justify-between gap-3 py-1.5 text-xs"
                  >
                    <span id={`${id}-email-${i}`} className="min-w-0 flex-1 truncate text-text-secondary" title={e.subject}>
                      {e.subject}
                    </span>
                    {editing ? (
                      <span className="flex shrink-0 gap-1">
                        <MinuteButtons
                          value={edits.get(e.conversation_id)}
                          onPick={(m) => setMinutes(e.conversation_id, m)}
                          size="px-1.5 py-0.5 text-[10px]"
                          describedBy={`${id}-email-${i}`}
                        />
                      </span>
                    ) : (
                      <span className="shrink-0 text-text-muted">{minutesLabel(e.minutes_assigned)}</span>
                    )}
                  </div>
                );
              })}

              {editing ? (
                <div className="mt-2 flex items-center justify-between gap-3 text-xs">
                  {/* Heard anew at each pick, as the eye sees it change. */}
                  <LiveText className="text-text-secondary" text={`New total: ${minutesLabel(newTotal)}`} />
                  <span className="flex gap-2">
                    <button
                      type="button"
                      aria-describedby={entryOf}
                      onClick={cancel}
                      className="rounded-lg px-2 py-1 text-text-muted transition-colors hover:bg-white/5 hover:text-text-primary"
                    >
                      Cancel
                    </button>
                    <button
                      type="button"
                      {...WRITES}
                      disabled={saving}
                      aria-describedby={entryOf}
                      onClick={() => void save()}
                      className="flex items-center gap-1 rounded-lg border border-teal/30 bg-teal/10 px-2 py-1 font-semibold text-teal transition-colors hover:bg-teal/20 disabled:cursor-not-allowed disabled:opacity-60"
                    >
                      {saving ? <RefreshCw size={11} className="animate-spin" /> : <Check size={11} />}
                      Save
                    </button>
                  </span>
                </div>
              ) : (
                <button
                  type="button"
                  aria-describedby={entryOf}
                  data-adjust-times
                  onClick={startEditing}
                  className="mt-2 text-xs text-teal transition-colors hover:text-teal/80"
                >
                  Adjust times
                </button>
              )}
            </div>
          </motion.div>
        )}
      </AnimatePresence>
    </div>
  );
}

export default LoggedEmailGroupCard;
