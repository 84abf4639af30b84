import { useEffect, useState } from "react";

/** "No results", "1 result", "3 results": what the entry says of the list it opened. */
export function countSaid(n: number, word: string): string {
  if (n === 0) return `No ${word}s`;
  return `${n} ${word}${n === 1 ? "" : "s"}`;
}

/**
 * Whether a list that is shown has been drawn: false while it is shut, and for
 * one whole frame after it opens. A screen reader hears of a field's active
 * option only when the option is in the engine's tree by the time the field
 * names it; named in the very commit that draws the list, the first option is
 * highlighted but never announced.
 */
export function useDrawn(shown: boolean): boolean {
  const [drawn, setDrawn] = useState(false);
  useEffect(() => {
    if (!shown) {
      setDrawn(false);
      return;
    }
    let next = 0;
    const first = requestAnimationFrame(() => {
      next = requestAnimationFrame(() => setDrawn(true));
    });
    return () => {
      cancelAnimationFrame(first);
      cancelAnimationFrame(next);
    };
  }, [shown]);
  return shown && drawn;
}
