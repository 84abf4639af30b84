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
