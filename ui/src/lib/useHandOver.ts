"use client";

import { useEffect, useMemo, useRef } from "react";
import { handOver, type HandOver } from "./focus";

/**
 * A hand-over taken when a control is pressed and settled once a later step is
 * over: a deletion that waits for its question, whose answer is given from the
 * question's own buttons while the control is still where it was. The list may
 * be drawn anew later than the action's end (a deferred render): the last one
 * taken is settled again when the component holding the control goes.
 */
export function useHandOver() {
  const taken = useRef<HandOver | null>(null);
  useEffect(() => () => taken.current?.settle(), []);
  return useMemo(
    () => ({
      take: (itemSelector: string, fallback: () => Element | null, from?: Element | null) => {
        taken.current = handOver(itemSelector, fallback, from);
        return taken.current;
      },
      settle: () => taken.current?.settle(),
      /** Settles it, and not again: the control stays (a question answered no). */
      release: () => {
        taken.current?.settle();
        taken.current = null;
      },
    }),
    [],
  );
}
