import { toISODate } from "./utils";

// Appointment starts and sent times arrive in the round-trip form the mail
// client writes: "2024-01-08T09:00:00.0000000", with "Z" or "+01:00" only when
// it gives an offset. Engines disagree on seven fractional digits, so the text
// is read here rather than by Date.
const ROUND_TRIP =
  /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?(Z|[+-]\d{2}:?\d{2})?$/i;

/** The moment a host time names, or null when the text is no date and time. */
export function parseHostDateTime(text: string | null | undefined): Date | null {
  const m = typeof text === "string" ? ROUND_TRIP.exec(text.trim()) : null;
  if (!m) return null;
  const [year, month, day, hour, minute] = m.slice(1, 6).map(Number);
  const second = m[6] === undefined ? 0 : Number(m[6]);
  const ms = m[7] === undefined ? 0 : Number(m[7].slice(0, 3).padEnd(3, "0"));
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return null;

  // Built field by field: the two-argument constructors read years 0 to 99 as 19xx.
  const fields = new Date(0);
  fields.setUTCFullYear(year, month - 1, day);
  fields.setUTCHours(hour, minute, second, ms);
  if (fields.getUTCDate() !== day) return null; // 31 April and the like

  const zone = m[8];
  if (zone !== undefined) {
    if (zone.toUpperCase() === "Z") return fields;
    const digits = zone.replace(":", "");
    const offsetHours = Number(digits.slice(1, 3));
    const offsetMinutes = Number(digits.slice(3, 5));
    if (offsetHours > 23 || offsetMinutes > 59) return null;
    const sign = digits[0] === "-" ? -1 : 1;
    return new Date(fields.getTime() - sign * (offsetHours * 60 + offsetMinutes) * 60_000);
  }
  const local = new Date(2000, 0, 1);
  local.setFullYear(year, month - 1, day);
  local.setHours(hour, minute, second, ms);
  return local;
}

/**
 * The local calendar day of a host time. A text that is no date and time gives
 * today: an entry dated "NaN-NaN-NaN" would fall in no week and be lost.
 */
export function localDayOf(text: string | null | undefined, now: Date = new Date()): string {
  return toISODate(parseHostDateTime(text) ?? now);
}

/** "9:05 AM" (en-US, local time) for a host time; "" when the text is no date and time. */
export function hostTimeOfDay(text: string | null | undefined): string {
  const d = parseHostDateTime(text);
  return d ? d.toLocaleTimeString("en-US", { hour: "numeric", minute: "2-digit" }) : "";
}

/** The client a suggestion was matched to; 0, which no client has, counts as none. */
export function matchedClientId(s: { matched_client_id: number | null }): number | null {
  return s.matched_client_id != null && s.matched_client_id !== 0 ? s.matched_client_id : null;
}
