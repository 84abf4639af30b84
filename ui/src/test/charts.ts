import type { AnimationController } from "recharts";

// jsdom lays nothing out, so the charts' containers measure 0 × 0 and draw
// nothing, and the charting library's frame-driven entry animations do not
// finish there. This gives the charts a size (a ResizeObserver that never
// reports, whose presence is what lets them measure, and a fixed client box
// for the library's container) and asks for reduced motion, so that the
// charts draw their final state at once.
const CONTAINER = "recharts-responsive-container";
const REDUCED_MOTION = "(prefers-reduced-motion: reduce)";

export function prepareCharts(width = 400, height = 192): () => void {
  const proto = HTMLElement.prototype;
  const saved = {
    observer: globalThis.ResizeObserver,
    matchMedia: window.matchMedia,
    width: Object.getOwnPropertyDescriptor(proto, "clientWidth"),
    height: Object.getOwnPropertyDescriptor(proto, "clientHeight"),
  };
  globalThis.ResizeObserver = class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
  window.matchMedia = (query: string) =>
    ({
      matches: query === REDUCED_MOTION,
      media: query,
      onchange: null,
      addEventListener() {},
      removeEventListener() {},
      addListener() {},
      removeListener() {},
      dispatchEvent: () => false,
    }) as MediaQueryList;
  const sized = (size: number) => ({
    configurable: true,
    get(this: HTMLElement) {
      return this.classList.contains(CONTAINER) ? size : 0;
    },
  });
  Object.defineProperty(proto, "clientWidth", sized(width));
  Object.defineProperty(proto, "clientHeight", sized(height));
  return () => {
    globalThis.ResizeObserver = saved.observer;
    window.matchMedia = saved.matchMedia;
    // The real ones live further up the chain (Element), unless a test put its own here.
    if (saved.width) Object.defineProperty(proto, "clientWidth", saved.width);
    else delete (proto as { clientWidth?: number }).clientWidth;
    if (saved.height) Object.defineProperty(proto, "clientHeight", saved.height);
    else delete (proto as { clientHeight?: number }).clientHeight;
  };
}

type ChartAnimation = Parameters<AnimationController>[1];

/**
 * The charts' entry motions on a clock the test moves by hand, one 16 ms frame
 * at a time (inside act), with the user's motion preference left at motion.
 * The charting library takes the controller from its provider.
 */
export function manualChartClock() {
  let now = 0;
  let timers: { at: number; run: (time: number) => void }[] = [];
  const later = (run: (time: number) => void, delay: number) => {
    const timer = { at: now + delay, run };
    timers.push(timer);
    return () => {
      timers = timers.filter((t) => t !== timer);
    };
  };
  const clock = {
    /** How many motions the charts have started. */
    started: 0,
    controller: ((_library, animation: ChartAnimation, show) => {
      clock.started++;
      let cancel = () => {};
      const frame = (time: number) => {
        const remaining = animation.tick(time);
        if (animation.getState() === "active") {
          show(animation.getInterpolated());
          if (animation.getProgress() === 1) {
            animation.complete();
            return;
          }
        }
        cancel = later(frame, remaining);
      };
      cancel = later(frame, 0);
      return () => cancel();
    }) as AnimationController,
    advance(ms: number) {
      for (const end = now + ms; now < end; ) {
        now += 16;
        const due = timers.filter((t) => t.at <= now);
        timers = timers.filter((t) => t.at > now);
        for (const t of due) t.run(now);
      }
    },
  };
  return clock;
}

/** Lifts the reduced-motion preference that prepareCharts asks for; returns the undo. */
export function allowMotion(): () => void {
  const reduced = window.matchMedia;
  window.matchMedia = (query: string) => ({ ...reduced(query), matches: false });
  return () => {
    window.matchMedia = reduced;
  };
}
