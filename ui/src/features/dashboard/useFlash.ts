"use client";

import { useCallback, useEffect, useRef, useState } from "react";

export const COPY_FEEDBACK_MS = 2000;

/** A value shown for a while (the check mark after a copy), then cleared. */
export function useFlash<T>(ms = COPY_FEEDBACK_MS): [T | null, (value: T) => void] {
  const [value, setValue] = useState<T | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const flash = useCallback(
    (v: T) => {
      if (timer.current) clearTimeout(timer.current);
      setValue(v);
      timer.current = setTimeout(() => setValue(null), ms);
    },
    [ms],
  );
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  return [value, flash];
}
