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
