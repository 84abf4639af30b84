"use client";

import { AnimatePresence } from "framer-motion";
import { Check, Mail, RefreshCw, X } from "lucide-react";
import { useCallback, useEffect, useId, useRef, useState } from "react";
import { InertOnExit } from "@/components/InertOnExit";
import { LiveText } from "@/components/LiveText";
import { ToastStack } from "@/components/ToastStack";
import { releaseEndedAnimations } from "@/lib/animations";
import { invoke, type HostEvent } from "@/lib/bridge";
import { firstFree, PAGE_HEADING, WRITES } from "@/lib/focus";
import { EMAIL_DISMISSED, FETCH_PENDING_EMAILS, LOGS_UPDATED } from "@/lib/hostEvents";
import { hostTimeOfDay } from "@/lib/hostValues";
import { MINUTE_CHOICES, minutesLabel } from "@/lib/minutes";
import { reported } from "@/lib/store";
import type { LoggedEmailGroup, PendingEmail } from "@/lib/types";
import { useExclusive } from "@/lib/useExclusive";
import { useHandOver } from "@/lib/useHandOver";
import { useHostEvent } from "@/lib/useHostEvent";
import { cn, getClientColor } from "@/lib/utils";
import { batchEntryFor, loggedKey, loggedKeys, mergeFetched, weeksOf } from "./pending";

// Before the first animation of the page starts.
releaseEndedAnimations();

const TEAL = "#2dd4bf";
const EMAIL_BLOCK = '[data-testid="prompt-email"]';

function hideWindow(): Promise<void> {
  return invoke<null>("hide_email_popup").then(
    () => {},
    () => {},
  );
}

/** The prompt window: asks, one e-mail at a time, how long each newly sent e-mail took. */
export function EmailPromptPage() {
  const [list, setListState] = useState<PendingEmail[]>([]);
  const [chosen, setChosen] = useState<number | null>(null);
  const [busy, setBusy] = useState(false);
  // Every change is made on the list of its moment, not on the one of a past render.
  const listRef = useRef<PendingEmail[]>([]);
  const writes = useExclusive();
  const logged = useRef(new Set<string>());
  // Conversations dismissed in the Email Tracker: the poll, which knows nothing of dismissals, may queue them later.
  const dismissed = useRef(new Set<string>());
  const heading = useRef<HTMLSpanElement>(null);
  // The subject describes the e-mail's buttons: "15m" and the cross name no e-mail.
  const subjectId = useId();
  // The focus a logged e-mail's block held waits on the heading for the next e-mail's block, then goes to
  // its first duration once it is drawn.
  const focus = useHandOver();
  const handOn = () => {
    const block = document.activeElement?.closest(EMAIL_BLOCK);
    if (!block) return;
    // One e-mail at a time: the next one's block is drawn only once this one has left.
    const nextBlock = () => {
      const shown = document.querySelector(`${EMAIL_BLOCK}:not([inert])`);
      return shown && shown !== block ? firstFree(shown) : null;
    };
    focus.take({ heading: () => nextBlock() ?? heading.current });
  };
  const isSettled = useCallback(
    (e: PendingEmail) => logged.current.has(loggedKey(e)) || dismissed.current.has(e.id),
    [],
  );

  const setList = useCallback((next: PendingEmail[]) => {
    const before = listRef.current[0]?.id;
    listRef.current = next;
    setListState(next);
    if (next[0]?.id !== before) setChosen(null);
  }, []);

  // Drops what is settled elsewhere for good (a later poll may queue it again); an emptied list hides.
  const dropSettled = useCallback(
    (settled: (e: PendingEmail) => boolean) => {
      const before = listRef.current;
      const next = before.filter((e) => !settled(e));
      if (next.length === before.length) return;
      for (const e of before) if (settled(e)) logged.current.add(loggedKey(e));
      setList(next);
      if (next.length === 0) void hideWindow();
    },
    [setList],
  );

  // E-mails logged elsewhere (the Email Tracker) leave the list: asked again, they would count twice.
  const dropLogged = useCallback(async () => {
    const weeks = weeksOf(listRef.current);
    if (weeks.length === 0) return;
    let groups: LoggedEmailGroup[][];
    try {
      groups = await Promise.all(weeks.map((w) => invoke<LoggedEmailGroup[]>("get_logged_emails", { weekStart: w })));
    } catch {
      return;
    }
    for (const key of loggedKeys(groups.flat())) logged.current.add(key);
    dropSettled((e) => logged.current.has(loggedKey(e)));
  }, [dropSettled]);

  // A dismissal hides the whole conversation from the Email Tracker; the prompt lets go of it too.
  const dropDismissed = useCallback(
    (event: HostEvent) => {
      const id = event.payload;
      if (typeof id !== "string") return;
      dismissed.current.add(id);
      dropSettled((e) => e.id === id);
    },
    [dropSettled],
  );

  const fetchPending = useCallback(async () => {
    let answer: PendingEmail[];
    try {
      answer = await invoke<PendingEmail[]>("get_pending_emails");
    } catch {
      return;
    }
    if (!Array.isArray(answer) || answer.length === 0) return;
    const before = listRef.current;
    const next = mergeFetched(before, answer, isSettled);
    setList(next);
    // Shown only for e-mails already logged here: nothing to ask.
    if (next.length === 0) void hideWindow();
    // One may have been logged elsewhere before the poll found it.
    else if (next !== before) void dropLogged();
  }, [setList, dropLogged, isSettled]);

  useEffect(() => {
    void fetchPending();
  }, [fetchPending]);
  useHostEvent(FETCH_PENDING_EMAILS, fetchPending);
  useHostEvent(LOGS_UPDATED, dropLogged);
  useHostEvent(EMAIL_DISMISSED, dropDismissed);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") void hideWindow();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const current = list[0];
  const waiting = Math.max(list.length - 1, 0);
  const accent = current ? getClientColor(current.matched_client_id) : TEAL;

  // A block that is leaving still shows its e-mail: its buttons act only while it is current.
  const isCurrent = (email: PendingEmail) => listRef.current[0]?.id === email.id;

  const choose = (email: PendingEmail, minutes: number) => {
    if (isCurrent(email)) setChosen((c) => (c === minutes ? null : minutes));
  };

  const logCurrent = (email: PendingEmail, minutes: number | null) => {
    if (!isCurrent(email) || minutes === null) return;
    handOn();
    void writes.run(async () => {
      setBusy(true);
      try {
        await reported(invoke<null>("log_email_batch", { entries: [batchEntryFor(email, minutes)] }));
        logged.current.add(loggedKey(email));
        const next = listRef.current.filter((e) => e.id !== email.id);
        setList(next);
        if (next.length === 0) await hideWindow();
      } catch {
        // Stays current with its choice, for another try; the toast says why.
      } finally {
        setBusy(false);
      }
    });
  };

  const onCross = () => {
    const email = listRef.current[0];
    if (!email) {
      void hideWindow();
      return;
    }
    // Neither logged nor dismissed: it stays on the Email Tracker.
    const next = listRef.current.filter((e) => e.id !== email.id);
    setList(next);
    if (next.length === 0) void hideWindow();
  };

  return (
    <div className="flex h-screen w-screen flex-col overflow-hidden bg-surface">
      <div className="flex shrink-0 items-center justify-between border-b border-border px-4 py-3">
        <div className="flex items-center gap-2">
          <Mail size={13} style={{ color: accent }} data-testid="prompt-envelope" />
          <span ref={heading} {...PAGE_HEADING} className="text-xs font-semibold text-text-primary">
            Log email time?
          </span>
        </div>
        <div className="flex items-center gap-1.5">
          {/* There while none waits too: a live region that comes with its text is not read out. */}
          <LiveText
            data-testid="prompt-waiting"
            className={waiting > 0 ? "rounded-full bg-white/5 px-1.5 py-0.5 text-[10px] text-text-secondary" : undefined}
            text={waiting > 0 ? `+${waiting} more` : ""}
          />
          <button
            type="button"
            title={current ? "Dismiss (stays on email tracker)" : "Close"}
            aria-label={current ? "Dismiss (stays on email tracker)" : "Close"}
            aria-describedby={current ? subjectId : undefined}
            onClick={onCross}
            className="flex h-5 w-5 items-center justify-center text-text-muted transition-colors hover:text-text-secondary"
          >
            <X size={12} />
          </button>
        </div>
      </div>

      <div className="relative flex min-h-0 flex-1 flex-col">
        <AnimatePresence mode="wait">
          {current && (
            <InertOnExit
              key={current.id}
              data-testid="prompt-email"
              initial={{ opacity: 0, y: 6 }}
              animate={{ opacity: 1, y: 0 }}
              exit={{ opacity: 0, y: 6 }}
              transition={{ duration: 0.15 }}
              className="flex min-h-0 flex-1 flex-col"
            >
              {/* A group, so that its client and time are read with the subject. */}
              <div role="group" aria-labelledby={subjectId} className="shrink-0 border-b border-border px-4 py-3">
                <div className="mb-1 flex items-center gap-2">
                  <span className="h-2 w-2 shrink-0 rounded-full" style={{ backgroundColor: accent }} />
                  <span
                    className="truncate text-xs font-semibold"
                    style={{ color: accent }}
                    title={current.matched_client_name ?? undefined}
                  >
                    {current.matched_client_name}
                  </span>
                  <span className="ml-auto shrink-0 text-[10px] text-text-muted">{hostTimeOfDay(current.sent_on)}</span>
                </div>
                <p id={subjectId} className="truncate text-[11px] text-text-secondary" title={current.subject}>
                  {current.subject}
                </p>
              </div>

              <div className="flex flex-1 flex-col gap-3 p-4">
                <div className="flex gap-1.5">
                  {MINUTE_CHOICES.map((m) => (
                    <button
                      key={m}
                      type="button"
                      aria-pressed={chosen === m}
                      aria-describedby={subjectId}
                      onClick={() => choose(current, m)}
                      className={cn(
                        "flex-1 rounded-lg border py-1.5 text-[11px] font-semibold transition-all duration-150",
                        chosen === m
                          ? "border-teal bg-teal/15 text-teal"
                          : "border-border bg-white/5 text-text-secondary hover:border-teal/40 hover:text-text-primary",
                      )}
                    >
                      {minutesLabel(m)}
                    </button>
                  ))}
                </div>

                <button
                  type="button"
                  data-testid="prompt-log"
                  {...WRITES}
                  disabled={chosen === null || busy}
                  onClick={() => logCurrent(current, chosen)}
                  className={cn(
                    "flex w-full items-center justify-center gap-1.5 rounded-lg border py-2 text-xs font-semibold transition-colors",
                    chosen !== null
                      ? "border-teal bg-teal/10 text-teal hover:bg-teal/20"
                      : "cursor-not-allowed border-border bg-white/5 text-text-muted",
                  )}
                >
                  {busy ? <RefreshCw size={12} className="shrink-0 animate-spin" /> : <Check size={12} className="shrink-0" />}
                  <span className="truncate">
                    {chosen !== null
                      ? `Log ${minutesLabel(chosen)} for ${current.matched_client_name}`
                      : "Select a duration above"}
                  </span>
                </button>
              </div>
            </InertOnExit>
          )}
        </AnimatePresence>
        {/* Only a refused log raises a toast here. At the foot of this small window it would lie over the
            log button: it lies over the e-mail's client and subject instead, which hold no control. */}
        <ToastStack className="absolute top-1 bottom-auto" />
      </div>
    </div>
  );
}

export default EmailPromptPage;
