"use client";

import { useEffect, useState } from "react";
import { createPortal } from "react-dom";

const ALERTS_ID = "bm-alerts";

/**
 * The page's one assertive live region. It stands empty from the page's first
 * draw: a region that comes with its text is not read out, so whatever must
 * be said at once is put into this one.
 */
export function AlertRegion() {
  return <div id={ALERTS_ID} aria-live="assertive" aria-atomic="true" className="sr-only" data-testid="alerts" />;
}

/** Says the text through the page's alert region for as long as it is drawn (none on a page without it). */
export function Alert({ text }: { text: string }) {
  const [region, setRegion] = useState<HTMLElement | null>(null);
  useEffect(() => setRegion(document.getElementById(ALERTS_ID)), []);
  return region ? createPortal(<p>{text}</p>, region) : null;
}
