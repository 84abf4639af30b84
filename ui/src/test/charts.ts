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
