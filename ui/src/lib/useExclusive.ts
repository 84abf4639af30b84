"use client";

import { useCallback, useLayoutEffect, useRef, useState } from "react";

/**
 * A guard for actions that write: a request made while the previous one still
 * runs is ignored, so a repeated click or key never writes twice.
 *
 * The guard is held until the render that follows the action has been
 * committed, not only until the action settles: until then the page still
 * holds the old handlers and values (a held Enter reaches the form as it was
 * before its reset). When the component is gone by then, the guard is never
 * released, and nothing can call it any more.
 */
export function useExclusive() {
  const busy = useRef(false);
  const [settled, setSettled] = useState(0);

  useLayoutEffect(() => {
    busy.current = false;
  }, [settled]);

  const run = useCallback(async (action: () => Promise<void>) => {
    if (busy.current) return;
    busy.current = true;
    try {
      await action();
    } finally {
      setSettled((n) => n + 1);
    }
  }, []);
  return { run, isBusy: () => busy.current };
}

/**
 * The second (or later) click of a double click: the same intent as the first.
 * An action that ends before the second press, as a quick export does, would
 * otherwise run again once the guard above is free.
 */
export function repeatsClick(e: { detail: number }): boolean {
  return e.detail > 1;
}
