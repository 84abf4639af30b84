import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FocusGlow } from "./FocusGlow";
import { GLOW_PERIOD_MS, GLOW_STEP_MS, glowOpacity } from "./focusGlow";

describe("glowOpacity", () => {
  // CSS ease-in-out, cubic-bezier(0.42, 0, 0.58, 1), of the way to the top:
  // 0.0561 at 1/6, 0.2318 at 1/3, 0.5 at half
  it.each([
    [0, 0],
    [199, 0], // still the first step
    [300, 0.0561], // the step at 200 ms
    [400, 0.2318],
    [600, 0.5],
    [1200, 1], // full at half the period
    [1800, 0.5],
    [2200, 0.0561], // falling as it rose
    [2400, 0], // and nothing again at its end
    [2400 * 3 + 600, 0.5], // periodic
    [-50, 0],
  ])("after %i ms is %f", (ms, expected) => {
    expect(glowOpacity(ms)).toBeCloseTo(expected, 3);
  });

  it("rises to its top and falls back symmetrically, in 12 steps a period", () => {
    expect(GLOW_PERIOD_MS / GLOW_STEP_MS).toBe(12);
    const steps = Array.from({ length: 12 }, (_, k) => glowOpacity(k * GLOW_STEP_MS));
    for (let k = 1; k <= 6; k++) expect(steps[k]).toBeGreaterThan(steps[k - 1]);
    for (let k = 1; k < 6; k++) expect(steps[12 - k]).toBeCloseTo(steps[k], 6);
  });
});

describe("FocusGlow", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("steps its layer's opacity every step and stops when it goes", () => {
    const { unmount } = render(<FocusGlow />);
    const glow = screen.getByTestId("omni-glow");
    expect(glow).toHaveClass("omni-glow");
    expect(glow).toHaveAttribute("aria-hidden", "true");
    const seen = [glow.style.opacity];
    for (let k = 1; k <= 12; k++) {
      act(() => vi.advanceTimersByTime(GLOW_STEP_MS));
      seen.push(glow.style.opacity);
    }
    expect(seen.map(Number)).toEqual(
      Array.from({ length: 13 }, (_, k) => Number(glowOpacity(k * GLOW_STEP_MS).toFixed(3))),
    );
    expect(Number(seen[6])).toBe(1); // the top, half a period in
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
