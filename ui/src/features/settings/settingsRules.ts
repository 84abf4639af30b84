import type { AppSettings } from "@/lib/types";

export const REMINDER_KEY = "reminder_enabled";
export const EMAIL_NOTIFY_KEY = "email_notify_enabled";
export const WORK_START_KEY = "work_start";
export const WORK_END_KEY = "work_end";

/**
 * A host switch is on only when its value is exactly "true" or absent: that is
 * how the host reads it ("0" or "FALSE" stop the reminder there).
 */
export function switchOn(settings: AppSettings, key: string): boolean {
  const v = settings[key];
  return v === undefined || v === "true";
}

/** The value to store when the switch is pressed. */
export function pressedValue(on: boolean): string {
  return on ? "false" : "true";
}

/** A stored work hour, even an empty one; the default only when the key is absent. */
export function workTime(settings: AppSettings, key: string, fallback: string): string {
  const v = settings[key];
  return v === undefined ? fallback : v;
}

// A piece of a work hour as the host reads it: an optional "+", then ASCII digits, fitting in 32 bits.
function hostNumber(piece: string): number | null {
  const digits = piece.startsWith("+") ? piece.slice(1) : piece;
  if (!/^[0-9]+$/.test(digits)) return null;
  const n = Number(digits);
  return n <= 0xffffffff ? n : null;
}

function hostHourMinute(text: string): [number, number] | null {
  const colon = text.indexOf(":");
  if (colon < 0) return null;
  const h = hostNumber(text.slice(0, colon));
  const m = hostNumber(text.slice(colon + 1));
  return h === null || m === null ? null : [h, m];
}

/** Minutes after midnight as the host's reminder reads a work hour; a text it cannot read counts as 0 there. */
export function hostMinutes(text: string): number {
  const hm = hostHourMinute(text);
  return hm === null ? 0 : (hm[0] * 60 + hm[1]) % 2 ** 32;
}

/**
 * What a time field can show of a stored work hour: a time of day the host
 * reads, as HH:MM ("8:00" shows 08:00); empty for any other text ("25:99").
 */
export function fieldTime(stored: string): string {
  const hm = hostHourMinute(stored);
  if (hm === null || hm[0] > 23 || hm[1] > 59) return "";
  return hm.map((n) => String(n).padStart(2, "0")).join(":");
}

export interface WorkHourLeave {
  /** The stored text, or the default while the key is absent. */
  stored: string;
  /** The host has answered the settings. */
  answered: boolean;
  /**
   * The value this field last sent, while its save may still wait in the
   * host's queue or has been taken; null when it has sent none, or when the
   * last one was refused (the stored text then stands).
   */
  sent: string | null;
  /** The user changed the field since it was filled. */
  touched: boolean;
  /** The field's value: HH:MM, or empty when cleared. */
  value: string;
}

/**
 * The text to save when a work-hour field loses the focus, or null to save
 * nothing: only a change by the user that means another time to the host's
 * reminder (or replaces a text the field cannot show). The change is measured
 * against what the host will end with: the value last sent, else the stored
 * text. Before the settings have answered, with nothing sent, what the user
 * typed is all that is known, so it is saved.
 */
export function workHourToSave({ stored, answered, sent, touched, value }: WorkHourLeave): string | null {
  if (!touched) return null;
  const against = sent ?? (answered ? stored : null);
  if (against === null) return value;
  if (value === "") return against === "" ? null : "";
  const same = fieldTime(against) !== "" && hostMinutes(value) === hostMinutes(against);
  return same ? null : value;
}

/** Said under a work-hour field left with a text that is no time. */
export const NOT_A_TIME = "not a time, type it as HH:MM";

// Ways a time is typed: "9:30" and "09:30"; "930" and "0930"; an hour alone, "9" or "17".
const TYPED_TIME = [/^(\d{1,2}):(\d{2})$/, /^(\d{1,2})(\d{2})$/, /^(\d{1,2})()$/];

/**
 * The time a work-hour field's text means, as HH:MM; "" for a cleared field;
 * null for a text that is no time of day ("25:00", "9:75", "9.30", "12345").
 */
export function typedTime(text: string): string | null {
  const t = text.trim();
  if (t === "") return "";
  for (const form of TYPED_TIME) {
    const m = form.exec(t);
    if (!m) continue;
    const h = Number(m[1]);
    const min = m[2] === "" ? 0 : Number(m[2]);
    if (h > 23 || min > 59) return null;
    return `${String(h).padStart(2, "0")}:${String(min).padStart(2, "0")}`;
  }
  return null;
}

/** Which part of a typed time the caret stands in: the digits before the colon, or before the last two. */
export function timePartAt(text: string, caret: number): "hour" | "minute" {
  const t = text.trimEnd();
  const colon = t.indexOf(":");
  const hourEnd = colon >= 0 ? colon : t.trim().length > 2 ? t.length - 2 : t.length;
  return caret <= hourEnd ? "hour" : "minute";
}

/**
 * A typed time stepped by one in one part, as a time field's arrow keys do:
 * each part wraps on its own (23 to 00, 00 to 59) without carrying into the
 * other. Null when the text is no time or empty: there is nothing to step.
 */
export function steppedTime(text: string, part: "hour" | "minute", by: 1 | -1): string | null {
  const time = typedTime(text);
  if (!time) return null;
  let [h, min] = time.split(":").map(Number);
  if (part === "hour") h = (h + by + 24) % 24;
  else min = (min + by + 60) % 60;
  return `${String(h).padStart(2, "0")}:${String(min).padStart(2, "0")}`;
}
