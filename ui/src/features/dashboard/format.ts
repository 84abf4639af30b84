import { fromISODate, readDecimal } from "@/lib/utils";

export { formatHours } from "@/lib/utils";

/** What a copy button writes: "2.25 hrs - notes", or the notes alone. */
export function copyText(hours: string, notes: string, includeHours: boolean): string {
  return includeHours ? `${hours} hrs - ${notes}` : notes;
}

/** "Mon, Apr 20" */
export function formatShortDay(iso: string): string {
  return fromISODate(iso).toLocaleDateString("en-US", { weekday: "short", month: "short", day: "numeric" });
}

/** "1 entry", "3 entries" */
export function countEntries(n: number): string {
  return `${n} ${n === 1 ? "entry" : "entries"}`;
}

/** The hours a log is written with: the typed number, else the default when empty, unreadable or 0. */
export function hoursOrDefault(text: string, fallback: number): number {
  const n = readDecimal(text);
  return !Number.isFinite(n) || n === 0 ? fallback : n;
}

/** An edited log's hours: the typed number, 0 when empty or unreadable. */
export function hoursOrZero(text: string): number {
  const n = readDecimal(text);
  return Number.isFinite(n) ? n : 0;
}
