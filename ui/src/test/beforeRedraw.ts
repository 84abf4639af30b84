import { setImmediate as nextTask } from "node:timers";

type ActGlobal = typeof globalThis & { IS_REACT_ACT_ENVIRONMENT?: boolean };

/**
 * Ends the work that `start` sets off the way a browser does: its promise work
 * runs at once, and React draws what it changed only in a later task (unless
 * a store change, which React draws at once, takes it along). `between`
 * runs after that promise work and before the drawing, as the browser's next
 * event (a repeated key, a second click) can; it must dispatch without act, so
 * through @testing-library/dom's fireEvent. Then the drawing is waited for.
 */
export async function beforeRedraw(start: () => void, between: () => void) {
  const g = globalThis as ActGlobal;
  const actEnvironment = g.IS_REACT_ACT_ENVIRONMENT;
  // Updates outside act are what this imitates: React need not warn of them.
  g.IS_REACT_ACT_ENVIRONMENT = false;
  try {
    start();
    for (let i = 0; i < 100; i++) await Promise.resolve();
    between();
    for (let i = 0; i < 10; i++) await new Promise((r) => nextTask(r));
  } finally {
    g.IS_REACT_ACT_ENVIRONMENT = actEnvironment;
  }
}
