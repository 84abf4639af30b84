"use client";

import { useCallback, useState } from "react";
import { api } from "@/lib/api";

/** Which mail client runs: null until a check has answered; a failed check counts as "none". */
export function useOutlookType() {
  const [outlookType, setOutlookType] = useState<string | null>(null);
  const check = useCallback(() => {
    api.getOutlookType().then(setOutlookType, () => setOutlookType("none"));
  }, []);
  return { outlookType, check };
}

export type OutlookStatus = ReturnType<typeof useOutlookType>;
