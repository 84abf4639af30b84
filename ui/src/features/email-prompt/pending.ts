import { localDayOf } from "@/lib/hostValues";
import type { EmailBatchEntry, PendingEmail } from "@/lib/types";

/** An e-mail as logged: replies share the conversation id but not the sent time. */
export function loggedKey(e: Pick<PendingEmail, "id" | "sent_on">): string {
  return JSON.stringify([e.id, e.sent_on]);
}

/**
 * The list after a fetch: the answer's e-mails appended in order, except an id
 * already listed (or met earlier in the answer) and an e-mail already logged.
 * Answers the same list when nothing was added.
 */
export function mergeFetched(
  list: PendingEmail[],
  answer: PendingEmail[],
  logged: ReadonlySet<string>,
): PendingEmail[] {
  const ids = new Set(list.map((e) => e.id));
  const added: PendingEmail[] = [];
  for (const e of answer) {
    if (ids.has(e.id) || logged.has(loggedKey(e))) continue;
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
