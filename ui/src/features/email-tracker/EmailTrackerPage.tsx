"use client";

import { AnimatePresence, motion } from "framer-motion";
import { ChevronDown, ChevronLeft, ChevronRight, ChevronUp, Clock, Mail, RefreshCw } from "lucide-react";
import { useCallback, useEffect, useId, useMemo, useRef, useState, type ReactNode } from "react";
import { LiveText } from "@/components/LiveText";
import { api } from "@/lib/api";
import { PAGE_HEADING } from "@/lib/focus";
import { EMAIL_DISMISSED, emitToPages, LOGS_UPDATED } from "@/lib/hostEvents";
import { minutesLabel } from "@/lib/minutes";
import { errorText, reported, useAppStore } from "@/lib/store";
import type { EmailBatchEntry, EmailSuggestion, LoggedEmailGroup } from "@/lib/types";
import { useExclusive } from "@/lib/useExclusive";
import { useHandOver } from "@/lib/useHandOver";
import { useHostEvent } from "@/lib/useHostEvent";
import { addDays, cn, formatWeekRange, toISODate } from "@/lib/utils";
import { ClientEmailBatch } from "./ClientEmailBatch";
import { dayHeading, groupPending, type ClientGroup } from "./grouping";
import { LoggedEmailGroupCard } from "./LoggedEmailGroupCard";
import { UnmatchedFold } from "./UnmatchedFold";

type Selections = Record<string, number>;

function keepOnly(selections: Selections, keep: (id: string) => boolean): Selections {
  const next: Selections = {};
  for (const [id, minutes] of Object.entries(selections)) if (keep(id)) next[id] = minutes;
  return next;
}

// A pending e-mail, matched or not: where the focus goes on when the one it stood on leaves.
const EMAIL_ITEM = '[data-testid="email-card"],[data-testid="unmatched-email"]';

function batchKey(group: ClientGroup, day: string): string {
  return JSON.stringify([group.clientId, day]);
}

const squareButton =
  "glass flex h-8 w-8 items-center justify-center rounded-xl text-text-muted transition-colors hover:border-teal hover:text-teal disabled:cursor-not-allowed";

function WeekArrow({ label, onClick, children }: { label: string; onClick: () => void; children: ReactNode }) {
  return (
    <motion.button
      type="button"
      aria-label={label}
      whileHover={{ scale: 1.1 }}
      whileTap={{ scale: 0.9 }}
      onClick={onClick}
      className={squareButton}
    >
      {children}
    </motion.button>
  );
}

/** The week's sent e-mails turned into time entries, and the entries already made from them. */
export function EmailTrackerPage() {
  const currentWeekStart = useAppStore((s) => s.currentWeekStart);
  const goToPrevWeek = useAppStore((s) => s.goToPrevWeek);
  const goToNextWeek = useAppStore((s) => s.goToNextWeek);
  const refreshWeek = useAppStore((s) => s.refreshWeek);
  const addToast = useAppStore((s) => s.addToast);

  const weekStart = toISODate(currentWeekStart);
  const shownWeek = useRef(weekStart);
  shownWeek.current = weekStart;

  const [pending, setPending] = useState<EmailSuggestion[]>([]);
  const [logged, setLogged] = useState<LoggedEmailGroup[]>([]);
  const [loadsRunning, setLoadsRunning] = useState(0);
  // The week whose answer the lists hold: none is read before the first answer.
  const [readWeek, setReadWeek] = useState<string | null>(null);
  // The last failed load of the shown week, with the host's text: said while that week has no lists read.
  const [failure, setFailure] = useState<{ week: string; error: string } | null>(null);
  const [selections, setSelections] = useState<Selections>({});
  const [busyBatch, setBusyBatch] = useState<string | null>(null);
  const batches = useExclusive();
  const [loggedOpen, setLoggedOpen] = useState(true);
  const loading = loadsRunning > 0;
  const pendingHeading = useRef<HTMLHeadingElement>(null);
  const dayIds = useId();
  // The e-mails a dismiss or a log takes away: the focus goes on to the next one's same control, else
  // its first that does not write (never its cross: a second Enter would dismiss it).
  const focus = useHandOver();
  const focusOnward = () => focus.take({ items: EMAIL_ITEM, heading: () => pendingHeading.current });

  const load = useCallback(async () => {
    setLoadsRunning((n) => n + 1);
    try {
      // The sent mail's read can take a script's time, and an e-mail logged meanwhile leaves the pending
      // list: the logged list is read once the pending one has answered, so that it holds that e-mail.
      const suggestions = await api.getEmailSuggestions(weekStart);
      const groups = await api.getLoggedEmails(weekStart);
      // The week was moved meanwhile: this answer is for a week no longer shown.
      if (shownWeek.current !== weekStart) return;
      setPending(suggestions);
      setLogged(groups);
      setReadWeek(weekStart);
      const ids = new Set(suggestions.map((e) => e.id));
      setSelections((s) => keepOnly(s, (id) => ids.has(id)));
    } catch (e) {
      // A read of a week left meanwhile (the host answers one that a newer call replaced) says nothing.
      if (shownWeek.current === weekStart) setFailure({ week: weekStart, error: errorText(e) });
      throw e;
    } finally {
      setLoadsRunning((n) => n - 1);
    }
  }, [weekStart]);

  useEffect(() => {
    load().catch(() => {});
  }, [load]);

  const onLogsUpdated = useCallback(() => {
    load().catch(() => {});
  }, [load]);
  useHostEvent(LOGS_UPDATED, onLogsUpdated);

  // A week whose lists could not be read shows none of another week's.
  const unread = readWeek !== weekStart && failure?.week === weekStart ? failure.error : null;
  const days = useMemo(() => (unread === null ? groupPending(pending) : []), [pending, unread]);
  const shownLogged = unread === null ? logged : [];

  const choose = (id: string, minutes: number) =>
    setSelections((s) => {
      const next = { ...s };
      if (next[id] === minutes) delete next[id];
      else next[id] = minutes;
      return next;
    });

  const removeEmails = (ids: Set<string>) => {
    setPending((list) => list.filter((e) => !ids.has(e.id)));
    setSelections((s) => keepOnly(s, (id) => !ids.has(id)));
  };

  const dismiss = async (id: string) => {
    focusOnward();
    try {
      await reported(api.dismissEmailItem(id));
      removeEmails(new Set([id]));
      // The prompt window may still ask about it.
      emitToPages(EMAIL_DISMISSED, id).catch(() => {});
    } catch {
      // stays with its choice
    }
  };

  // One batch at a time, until its reload is over and drawn: a second press must not log these again.
  const logBatch = (group: ClientGroup, day: string) => {
    const chosen = group.emails.filter((e) => selections[e.id] !== undefined);
    if (chosen.length === 0) return;
    const entries: EmailBatchEntry[] = chosen.map((e) => ({
      email_id: e.id,
      subject: e.subject,
      sent_on: e.sent_on,
      client_id: group.clientId,
      date: day,
      minutes: selections[e.id],
    }));
    const total = entries.reduce((sum, e) => sum + e.minutes, 0);
    focusOnward();
    void batches.run(async () => {
      setBusyBatch(batchKey(group, day));
      try {
        await reported(api.logEmailBatch(entries));
        // Logged: they leave the pending list whatever the reload answers, which waits for the sent
        // mail's read. The logged list that holds them is read first and shown with it.
        const groups = await api.getLoggedEmails(weekStart).catch(() => null);
        if (groups && shownWeek.current === weekStart) setLogged(groups);
        removeEmails(new Set(chosen.map((e) => e.id)));
        const [reload, week] = await Promise.allSettled([load(), refreshWeek()]);
        if (reload.status === "fulfilled" && week.status === "fulfilled") {
          addToast({ message: `Logged ${minutesLabel(total)} for ${group.clientName}` });
        }
      } catch {
        // Not logged: the choices stay for another press.
      } finally {
        setBusyBatch(null);
      }
    });
  };

  const onTimesSaved = () => {
    load().catch(() => {});
    refreshWeek().catch(() => {});
    addToast({ message: "Email times updated" });
  };

  return (
    <div className="flex h-full flex-col">
      <div className="flex shrink-0 items-center justify-between border-b border-border px-6 py-4">
        <div className="flex items-center gap-2">
          <Mail size={18} className="text-teal" />
          <h1 {...PAGE_HEADING} className="text-base font-semibold text-text-primary">
            Email Tracker
          </h1>
        </div>
        <div className="flex items-center gap-2">
          <WeekArrow label="Previous week" onClick={goToPrevWeek}>
            <ChevronLeft size={15} />
          </WeekArrow>
          <LiveText
            data-testid="week-label"
            className="whitespace-nowrap text-xs text-text-secondary"
            text={formatWeekRange(currentWeekStart, addDays(currentWeekStart, 6))}
          />
          <WeekArrow label="Next week" onClick={goToNextWeek}>
            <ChevronRight size={15} />
          </WeekArrow>
          <motion.button
            type="button"
            title="Refresh"
            aria-label="Refresh"
            disabled={loading}
            whileHover={{ scale: 1.08 }}
            whileTap={{ scale: 0.95 }}
            onClick={() => {
              // Disabled while the lists are read: the focus goes back to it once it is enabled again.
              focus.take({});
              load().catch(() => {});
            }}
            className={squareButton}
          >
            <RefreshCw size={13} className={cn(loading && "animate-spin")} />
          </motion.button>
        </div>
      </div>

      <div className="flex-1 space-y-6 overflow-y-auto px-6 py-4">
        <section>
          <h2
            ref={pendingHeading}
            tabIndex={-1}
            className="mb-3 flex items-center gap-2 text-xs font-semibold tracking-wider text-text-muted uppercase"
          >
            Pending Emails
            {loading && <RefreshCw size={11} className="animate-spin" data-testid="pending-spinner" />}
          </h2>
          {!loading && (readWeek === weekStart || unread !== null) && days.length === 0 ? (
            <div className="flex flex-col items-center justify-center gap-2 py-12 text-center">
              <Mail size={32} className="text-border" />
              <p className="text-xs text-text-secondary">No sent emails found for this week</p>
              <p className="text-[11px] text-text-muted">
                Make sure Outlook is running and your customers have domain matching configured in Settings.
              </p>
              {unread !== null && (
                <div role="alert" className="mt-2">
                  <p className="text-xs text-text-secondary">The e-mails could not be read</p>
                  {unread && <p className="text-[11px] break-words text-text-muted">{unread}</p>}
                </div>
              )}
            </div>
          ) : (
            <div className="space-y-6">
              {days.map((d) => (
                <motion.div
                  key={d.day}
                  data-testid="email-day"
                  initial={{ opacity: 0 }}
                  animate={{ opacity: 1 }}
                >
                  <h3
                    id={`${dayIds}-${d.day}`}
                    className="mb-3 border-b border-border/40 pb-1 text-xs font-semibold text-text-secondary"
                  >
                    {dayHeading(d.day)}
                  </h3>
                  <div className="space-y-4">
                    {d.clients.map((g) => (
                      <ClientEmailBatch
                        key={g.clientId}
                        group={g}
                        selections={selections}
                        logging={busyBatch === batchKey(g, d.day)}
                        locked={busyBatch !== null}
                        onChoose={choose}
                        onDismiss={(id) => void dismiss(id)}
                        onLog={() => logBatch(g, d.day)}
                        dayHeadingId={`${dayIds}-${d.day}`}
                      />
                    ))}
                  </div>
                  {d.unmatched.length > 0 && (
                    <UnmatchedFold emails={d.unmatched} onDismiss={(id) => void dismiss(id)} />
                  )}
                </motion.div>
              ))}
            </div>
          )}
        </section>

        {shownLogged.length > 0 && (
          <section>
            <button
              type="button"
              aria-expanded={loggedOpen}
              onClick={() => setLoggedOpen((o) => !o)}
              className="mb-3 flex w-full items-center gap-2 text-xs font-semibold tracking-wider text-text-muted uppercase"
            >
              <Clock size={11} />
              Logged This Week
              <span className="rounded-full bg-white/5 px-1.5 py-0.5 text-[10px]">{shownLogged.length}</span>
              <span className="ml-auto">
                {loggedOpen ? <ChevronUp size={13} /> : <ChevronDown size={13} />}
              </span>
            </button>
            <AnimatePresence initial={false}>
              {loggedOpen && (
                <motion.div
                  initial={{ height: 0, opacity: 0 }}
                  animate={{ height: "auto", opacity: 1 }}
                  exit={{ height: 0, opacity: 0 }}
                  className="space-y-2 overflow-hidden"
                >
                  {shownLogged.map((g) => (
                    <LoggedEmailGroupCard key={g.log_id} group={g} onSaved={onTimesSaved} />
                  ))}
                </motion.div>
              )}
            </AnimatePresence>
          </section>
        )}
      </div>
    </div>
  );
}

export default EmailTrackerPage;
