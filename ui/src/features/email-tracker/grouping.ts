import { hostTimeOfDay, localDayOf, matchedClientId, parseHostDateTime } from "@/lib/hostValues";
import type { EmailSuggestion } from "@/lib/types";
import { fromISODate } from "@/lib/utils";

export interface ClientGroup {
  clientId: number;
  clientName: string;
  emails: EmailSuggestion[];
}

export interface DayGroup {
  day: string;
  clients: ClientGroup[];
  unmatched: EmailSuggestion[];
}

/**
 * Days in ascending order; within a day the client groups in the order their
 * first e-mail was met, the unmatched e-mails apart. E-mails keep list order.
 */
export function groupPending(list: EmailSuggestion[], now: Date = new Date()): DayGroup[] {
  const days = new Map<string, DayGroup>();
  const clients = new Map<string, ClientGroup>();
  for (const e of list) {
    const day = localDayOf(e.sent_on, now);
    let group = days.get(day);
    if (!group) {
      group = { day, clients: [], unmatched: [] };
      days.set(day, group);
    }
    const clientId = matchedClientId(e);
    if (clientId === null) {
      group.unmatched.push(e);
      continue;
    }
    const key = JSON.stringify([day, clientId]);
    let client = clients.get(key);
    if (!client) {
      client = { clientId, clientName: e.matched_client_name ?? "", emails: [] };
      clients.set(key, client);
      group.clients.push(client);
    }
    client.emails.push(e);
  }
  return [...days.values()].sort((a, b) => (a.day < b.day ? -1 : a.day > b.day ? 1 : 0));
}

/** The text after the first "@" of the first recipient that has one; "" when none has. */
export function recipientDomain(recipients: readonly string[] | null | undefined): string {
  const address = (recipients ?? []).find((r) => r.includes("@"));
  return address === undefined ? "" : address.slice(address.indexOf("@") + 1);
}

/** "1 email", "3 emails". */
export function countLabel(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? "" : "s"}`;
}

// A day text is formatted at its noon, clear of midnights that a clock change skips.
function noonOf(day: string): Date {
  const d = fromISODate(day);
  d.setHours(12, 0, 0, 0);
  return d;
}

const SHORT_DAY = { weekday: "short", month: "short", day: "numeric" } as const;

/** "Mon, Mar 3" for a day text. */
export function shortDay(day: string): string {
  return noonOf(day).toLocaleDateString("en-US", SHORT_DAY);
}

/** "Monday, Mar 3" for a day text. */
export function dayHeading(day: string): string {
  return noonOf(day).toLocaleDateString("en-US", { weekday: "long", month: "short", day: "numeric" });
}

/** A pending card's second line: sent date, sent time and, when there is one, the recipient domain. */
export function sentLine(e: EmailSuggestion): string {
  const sent = parseHostDateTime(e.sent_on);
  const when = sent ? [sent.toLocaleDateString("en-US", SHORT_DAY), hostTimeOfDay(e.sent_on)] : [];
  return joinDomain(when, e);
}

/** An unmatched row's small line: sent time and the recipient domain. */
export function sentTimeLine(e: EmailSuggestion): string {
  const time = hostTimeOfDay(e.sent_on);
  return joinDomain(time ? [time] : [], e);
}

function joinDomain(parts: string[], e: EmailSuggestion): string {
  const domain = recipientDomain(e.recipients);
  return (domain ? [...parts, domain] : parts).join(" · ");
}
