"use client";

import { WRITES } from "@/lib/focus";
import { cn } from "@/lib/utils";

/** A 44 × 24 px pill with a white knob: teal and knob at the right when on. A press saves the setting. */
export function Switch({ on, label, onPress }: { on: boolean; label: string; onPress: () => void }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      {...WRITES}
      onClick={onPress}
      className={cn("relative h-6 w-11 shrink-0 rounded-full transition-colors", on ? "bg-teal" : "bg-white/10")}
    >
      <span
        className={cn(
          "absolute left-0.5 top-0.5 h-5 w-5 rounded-full bg-white transition-transform",
          on && "translate-x-5",
        )}
      />
    </button>
  );
}
