"use client";

import { MINUTE_CHOICES, minutesLabel } from "@/lib/minutes";
import { cn } from "@/lib/utils";

/** The five durations; the one equal to value is highlighted (a value outside them highlights none). */
export function MinuteButtons({
  value,
  onPick,
  size,
}: {
  value: number | undefined;
  onPick: (minutes: number) => void;
  /** Text size and padding of each button. */
  size: string;
}) {
  return MINUTE_CHOICES.map((m) => (
    <button
      key={m}
      type="button"
      aria-pressed={value === m}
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
