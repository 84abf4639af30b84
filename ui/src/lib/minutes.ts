// The durations offered for an e-mail, on the prompt and on the Email Tracker.
export const MINUTE_CHOICES = [15, 30, 60, 90, 120] as const;

/** 45 → "45m"; 120 → "2h"; 90 → "1.5h"; 100 → "1.67h" (two decimals, trailing zeros dropped). */
export function minutesLabel(minutes: number): string {
  if (minutes < 60) return `${minutes}m`;
  const hours = minutes / 60;
  if (Number.isInteger(hours)) return `${hours}h`;
  return `${hours.toFixed(2).replace(/0+$/, "").replace(/\.$/, "")}h`;
}
