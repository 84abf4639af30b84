// The focused entry bar's glow: painted once on a layer of its own and only its
// opacity stepped, so the engine neither repaints the glow nor re-blurs the
// glass between steps (an animated shadow costs several cores with software GL).

export const GLOW_PERIOD_MS = 2400;
/** 12 steps a period; fewer would show as flicker, more cost a frame each. */
export const GLOW_STEP_MS = 200;

// CSS ease-in-out: cubic-bezier(0.42, 0, 0.58, 1).
function easeInOut(x: number): number {
  const curve = (t: number, p1: number, p2: number) => 3 * p1 * t * (1 - t) ** 2 + 3 * p2 * t * t * (1 - t) + t ** 3;
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 40; i++) {
    const mid = (lo + hi) / 2;
    if (curve(mid, 0.42, 0.58) < x) lo = mid;
    else hi = mid;
  }
  return curve((lo + hi) / 2, 0, 1);
}

/**
 * The glow's opacity after `elapsedMs`: the value the continuous swell (nothing
 * at the start, full at half the period, nothing again at its end, eased in and
 * out) shows at the start of the current step.
 */
export function glowOpacity(elapsedMs: number): number {
  const step = Math.floor(Math.max(0, elapsedMs) / GLOW_STEP_MS) * GLOW_STEP_MS;
  const phase = (step % GLOW_PERIOD_MS) / (GLOW_PERIOD_MS / 2);
  return easeInOut(phase <= 1 ? phase : 2 - phase);
}
