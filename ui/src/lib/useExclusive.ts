"use client";

import { useCallback, useRef } from "react";

/**
 * A guard for actions that write: a request made while the previous one still
 * runs is ignored, so a repeated click or key never writes twice.
 */
export function useExclusive() {
  const busy = useRef(false);
  const run = useCallback(async (action: () => Promise<void>) => {
    if (busy.current) return;
    busy.current = true;
    try {
      await action();
    } finally {
      busy.current = false;
    }
  }, []);
  return { run, isBusy: () => busy.current };
}
