import { localDayOf } from "@/lib/hostValues";
import type { EmailBatchEntry, LoggedEmailGroup, PendingEmail } from "@/lib/types";
import { fromISODate, getWeekStart, toISODate } from "@/lib/utils";

/** An e-mail as logged: replies share the conversation id but not the sent time. */
export function loggedKey(e: Pick<PendingEmail, "id" | "sent_on">): string {
  return JSON.stringify([e.id, e.sent_on]);
}

/**
 * The list after a fetch: the answer's e-mails appended in order, except an id
 * already listed (or met earlier in the answer) and an e-mail already settled
 * (logged or dismissed). Answers the same list when nothing was added.
 */
export function mergeFetched(
  list: PendingEmail[],
  answer: PendingEmail[],
  settled: (e: PendingEmail) => boolean,
): PendingEmail[] {
  const ids = new Set(list.map((e) => e.id));
  const added: PendingEmail[] = [];
  for (const e of answer) {
    if (ids.has(e.id) || settled(e)) continue;
    ids.add(e.id);
    added.push(e);
  }
  return added.length === 0 ? list : [...list, ...added];
}

/** The one entry logged for an e-mail: dated the local day it was sent. */
export function batchEntryFor(e: PendingEmail, minutes: number): EmailBatchEntry {
  return {
    email_id: e.id,
    subject: e.subject,
    sent_on: e.sent_on,
    client_id: e.matched_client_id,
    date: localDayOf(e.sent_on),
    minutes,
  };
}

/**
 * The weeks (their first days) whose logs may hold the listed e-mails: an
 * e-mail is logged on the day it was sent, from here or the Email Tracker.
 */
export function weeksOf(list: PendingEmail[]): string[] {
  return [...new Set(list.map((e) => toISODate(getWeekStart(fromISODate(localDayOf(e.sent_on))))))];
}

/** The e-mails the host holds as logged, by the key loggedKey gives. */
export function loggedKeys(groups: LoggedEmailGroup[]): string[] {
  return groups.flatMap((g) => g.emails.map((e) => loggedKey({ id: e.conversation_id, sent_on: e.sent_on })));
}
