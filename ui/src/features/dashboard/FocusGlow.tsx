"use client";

import { useEffect, useRef } from "react";
import { GLOW_PERIOD_MS, GLOW_STEP_MS, glowOpacity } from "./focusGlow";

/** The entry bar's glow, over the bar's box (its parent's), while the bar holds the focus. */
export function FocusGlow() {
  const ref = useRef<HTMLDivElement>(null);

  useEffect(() => {
    // Written to the element itself: a step is a change of one layer's opacity, no render.
    let n = 0;
    const step = () => {
      if (ref.current) ref.current.style.opacity = glowOpacity(n * GLOW_STEP_MS).toFixed(3);
      n = (n + 1) % (GLOW_PERIOD_MS / GLOW_STEP_MS);
    };
    step();
    const timer = setInterval(step, GLOW_STEP_MS);
    return () => clearInterval(timer);
  }, []);

  return <div ref={ref} aria-hidden="true" data-testid="omni-glow" className="omni-glow rounded-card" />;
}
