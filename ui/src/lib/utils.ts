import { clsx, type ClassValue } from "clsx";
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
