"use client";

import { MINUTE_CHOICES, minutesLabel } from "@/lib/minutes";
import { cn } from "@/lib/utils";

/**
 * The five durations; the one equal to value is highlighted (a value outside them highlights none).
 * describedBy names the e-mail they time: "15m" alone says nothing of it.
 */
export function MinuteButtons({
  value,
  onPick,
  size,
  describedBy,
}: {
  value: number | undefined;
  onPick: (minutes: number) => void;
  /** Text size and padding of each button. */
  size: string;
  describedBy: string;
}) {
  return MINUTE_CHOICES.map((m) => (
    <button
      key={m}
      type="button"
      aria-pressed={value === m}
      aria-describedby={describedBy}
      onClick={() => onPick(m)}
      className={cn(
        "rounded border font-medium transition-colors",
        size,
        value === m ? "border-teal bg-teal/20 text-teal" : "border-border bg-white/5 text-text-muted hover:border-teal/40",
      )}
    >
      {minutesLabel(m)}
    </button>
  ));
}

export default MinuteButtons;
