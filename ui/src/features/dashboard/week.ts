import type { Client, DayEntry, DayView, WeekView } from "@/lib/types";
import { CLIENT_COLORS, fromISODate, getClientColor, toISODate } from "@/lib/utils";

/** The week view only when it is the shown week's: a late or failed read of another week draws nothing. */
export function viewOfShownWeek(view: WeekView | null, weekStart: Date): WeekView | null {
  return view && view.week_start === toISODate(weekStart) ? view : null;
}

export function isWeekend(iso: string): boolean {
  const noon = fromISODate(iso);
  noon.setHours(12, 0, 0, 0);
  const day = noon.getDay();
  return day === 0 || day === 6;
}

export interface Filters {
  clients: ReadonlySet<number>;
  presets: ReadonlySet<number>;
}

export const isFiltering = (f: Filters) => f.clients.size > 0 || f.presets.size > 0;

function passes(e: DayEntry, f: Filters): boolean {
  return (
    (f.clients.size > 0 && e.client_id != null && f.clients.has(e.client_id)) ||
    (f.presets.size > 0 && e.preset_id != null && f.presets.has(e.preset_id))
  );
}

/** The days drawn: weekends dropped when hidden; entries filtered, days never dropped by the filter. */
export function shownDays(view: WeekView, hideWeekends: boolean, filters: Filters): DayView[] {
  const days = hideWeekends ? view.days.filter((d) => !isWeekend(d.date)) : view.days;
  if (!isFiltering(filters)) return days;
  return days.map((d) => ({ ...d, entries: d.entries.filter((e) => passes(e, filters)) }));
}

export function clientColor(client: Pick<Client, "id" | "color">): string {
  return client.color || getClientColor(client.id);
}

/** A row's colour: its client's, the first palette colour for rows without a client. */
export function entryColor(entry: DayEntry, clients: Client[]): string {
  if (entry.client_id == null) return CLIENT_COLORS[0];
  const client = clients.find((c) => c.id === entry.client_id);
  return client ? clientColor(client) : getClientColor(entry.client_id);
}

/** A colour at an alpha byte ("20" is 12.5 %): six-digit hex colours take the byte, others are mixed. */
export function tint(color: string, alphaHex: string): string {
  if (/^#[0-9a-f]{6}$/i.test(color)) return color + alphaHex;
  return `color-mix(in srgb, ${color} ${((parseInt(alphaHex, 16) / 255) * 100).toFixed(1)}%, transparent)`;
}
