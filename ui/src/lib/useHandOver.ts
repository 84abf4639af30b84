"use client";

import { useMemo, useRef } from "react";
import { handOver, type HandOver } from "./focus";

/**
 * A hand-over taken when a control is pressed and settled once a later step is
 * over: a deletion that waits for its question, whose answer is given from the
 * question's own buttons while the control is still where it was.
 */
export function useHandOver() {
  const taken = useRef<HandOver | null>(null);
  return useMemo(
    () => ({
      take: (itemSelector: string, fallback: () => Element | null) => {
        taken.current = handOver(itemSelector, fallback);
      },
      settle: () => {
        taken.current?.settle();
        taken.current = null;
      },
    }),
    [],
  );
}
