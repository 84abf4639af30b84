import { clsx, type ClassValue } from "clsx";
import type { KeyboardEvent } from "react";
import { extendTailwindMerge, validators } from "tailwind-merge";

// Client colours; the host's distribution report uses the same eight, in this order.
export const CLIENT_COLORS = [
  "#2dd4bf",
  "#6366f1",
  "#f59e0b",
  "#ec4899",
  "#10b981",
  "#f97316",
  "#8b5cf6",
  "#06b6d4",
] as const;

/** What each client colour is called, for whoever cannot see it (a swatch's name). */
export const CLIENT_COLOR_NAMES: Readonly<Record<(typeof CLIENT_COLORS)[number], string>> = {
  "#2dd4bf": "Teal",
  "#6366f1": "Indigo",
  "#f59e0b": "Amber",
  "#ec4899": "Pink",
  "#10b981": "Green",
  "#f97316": "Orange",
  "#8b5cf6": "Violet",
  "#06b6d4": "Cyan",
};

const pad2 = (n: number) => String(n).padStart(2, "0");

/** Local calendar date as YYYY-MM-DD (never the universal-time date). */
export function toISODate(d: Date): string {
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

/** Local midnight of a YYYY-MM-DD day; an unreadable text gives an invalid date. */
export function fromISODate(s: string): Date {
  const parts = s.split("-");
  if (parts.length < 3) return new Date(NaN);
  const [y, m, d] = parts.slice(0, 3).map((p) => (p.trim() === "" ? NaN : Number(p)));
  // Not new Date(y, m, d): it reads the years 0 to 99 as 1900 to 1999.
  const date = new Date(2000, 0, 1);
  date.setFullYear(y, m - 1, d);
  return date;
}

/** The Sunday on or before the given day, at local midnight. */
export function getWeekStart(date: Date = new Date()): Date {
  const d = new Date(date.getTime());
  d.setDate(d.getDate() - d.getDay());
  d.setHours(0, 0, 0, 0);
  return d;
}

/** n calendar days later at the same local time of day (not n × 24 hours). */
export function addDays(date: Date, n: number): Date {
  const d = new Date(date.getTime());
  d.setDate(d.getDate() + n);
  return d;
}

/** "Sunday, Mar 2" */
export function formatDayLabel(iso: string): string {
  return fromISODate(iso).toLocaleDateString("en-US", {
    weekday: "long",
    month: "short",
    day: "numeric",
  });
}

/** "Mar 2 – Mar 8, 2025": the year only once, behind the last day. */
export function formatWeekRange(first: Date, last: Date): string {
  const a = first.toLocaleDateString("en-US", { month: "short", day: "numeric" });
  const b = last.toLocaleDateString("en-US", { month: "short", day: "numeric", year: "numeric" });
  return `${a} – ${b}`;
}

export function getClientColor(id: number): string {
  return CLIENT_COLORS[((id % 8) + 8) % 8];
}

// The merger would read "shadow-card" as a shadow colour; it is the theme's own
// class and, like the others, must pass through untouched.
const twMerge = extendTailwindMerge({
  override: {
    classGroups: {
      "shadow-color": [
        { shadow: [(v: string) => v !== "card", validators.isArbitraryVariable, validators.isArbitraryValue] },
      ],
    },
  },
});

/** Hours as the host rounded them, in their shortest decimal form: 2, 1.5, 0.25. */
export function formatHours(hours: number): string {
  return String(hours);
}

/** Joins class values and lets later utility classes replace conflicting earlier ones. */
export function cn(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}

export function copyToClipboard(text: string): Promise<void> {
  try {
    return navigator.clipboard.writeText(text);
  } catch (e) {
    return Promise.reject(e);
  }
}

/** Short random id: up to seven base-36 digits of a random fraction. */
export function uid(): string {
  return Math.random().toString(36).slice(2, 9);
}

// A decimal number as typed: an optional sign, then digits with at most one decimal
// point or comma (".5", ",5", "5." and "1,5" among them). Nothing else the script
// would read as a number ("0x10", "1e3", "Infinity") is one here.
const DECIMAL = /^[+-]?(?:\d+(?:[.,]\d*)?|[.,]\d+)/;

/** How a field reads its text: the whole text (spaces around it aside), or its leading number. */
export interface DecimalReading {
  leading?: boolean;
}

/**
 * The decimal number a typed text spells, NaN when it is no number. With leading, the
 * longest leading run that is a decimal number ("12h" is 12, "1,2,3" is 1.2).
 */
export function readDecimal(text: string, { leading = false }: DecimalReading = {}): number {
  const t = text.trim();
  const m = DECIMAL.exec(t);
  if (m === null || (!leading && m[0].length !== t.length)) return NaN;
  const n = Number(m[0].replace(",", "."));
  // Too many digits read as Infinity, which the host would store as no number.
  if (!Number.isFinite(n)) return NaN;
  return n === 0 ? 0 : n; // "-0" is 0
}

/** A field's reading and the range its arrow keys step within. */
export interface DecimalRange extends DecimalReading {
  min: number;
  max?: number;
  step: number;
}

/**
 * The text an arrow key leaves in a decimal field, the way a number field steps: from
 * the number the field's own reading gives (the one its save reads), and from a text
 * that is no number as from an empty field (0); below the range up goes to the
 * minimum, above it down goes to the maximum; off the grid of steps from the minimum it
 * goes to the next grid value; it never steps out of the range. null when nothing
 * changes.
 */
export function stepDecimal(text: string, up: boolean, range: DecimalRange): string | null {
  const { min, max = Infinity, step } = range;
  const read = readDecimal(text, range);
  const value = Number.isFinite(read) ? read : 0;
  const tidy = (n: number) => String(Number(n.toFixed(10)));
  if (value < min) return up || !Number.isFinite(read) ? tidy(min) : null;
  if (value > max) return !up || !Number.isFinite(read) ? tidy(max) : null;
  const k = (value - min) / step;
  const onGrid = Math.abs(k - Math.round(k)) < 1e-9;
  let next = onGrid ? value + (up ? step : -step) : min + (up ? Math.ceil(k) : Math.floor(k)) * step;
  if (next > max) next = min + Math.floor((max - min) / step + 1e-9) * step;
  if (next < min) next = min;
  const out = tidy(next);
  return out === text ? null : out;
}

/**
 * The props of a text field that holds a decimal number: unlike a number field it
 * gives the page the text as typed (a number field drops "1,5"), and the up and down
 * arrows still step it within the range. Other keys go on to onKeyDown.
 */
export function decimalField(
  range: DecimalRange,
  text: string,
  setText: (text: string) => void,
  onKeyDown?: (e: KeyboardEvent<HTMLInputElement>) => void,
) {
  return {
    type: "text",
    inputMode: "decimal" as const,
    value: text,
    onKeyDown: (e: KeyboardEvent<HTMLInputElement>) => {
      const arrow = e.key === "ArrowUp" || e.key === "ArrowDown";
      if (arrow && !e.altKey && !e.ctrlKey && !e.metaKey && !e.shiftKey) {
        e.preventDefault();
        const next = stepDecimal(text, e.key === "ArrowUp", range);
        if (next !== null) setText(next);
        return;
      }
      onKeyDown?.(e);
    },
  };
}
