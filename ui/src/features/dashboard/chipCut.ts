/** The filter bar's lines while it is closed: with many clients the chips would fill the window. */
export const CLOSED_LINES = 2;

/** The bar's parts, each as wide as it is drawn on a line (CSS pixels). */
export interface BarWidths {
  /** The width a line may take. */
  line: number;
  /** The space between neighbours on a line. */
  gap: number;
  /** The label before the chips. */
  lead: number;
  /** The chips (and the divider between clients and presets), in order. */
  items: readonly number[];
  /** The button that opens the rest. */
  more: number;
  /** The button that ends filtering; 0 while it is not drawn. */
  clear: number;
  /** The items that stay in sight past the cut (chosen chips), by position; none when absent. */
  pinned?: readonly boolean[];
}

interface Flow {
  lines: number;
  x: number;
}

/** Lays one part after the others as a wrapping row does: onto the line while it fits, else onto a new one. */
function place(flow: Flow, width: number, line: number, gap: number): Flow {
  if (flow.lines === 0) return { lines: 1, x: width };
  if (flow.x + gap + width <= line) return { lines: flow.lines, x: flow.x + gap + width };
  return { lines: flow.lines + 1, x: width };
}

function placeAll(flow: Flow, widths: readonly number[], line: number, gap: number): Flow {
  return widths.reduce((f, w) => place(f, w, line, gap), flow);
}

/**
 * How many of the chips to draw so that the label, those chips, the pinned
 * chips after them and the buttons after those take at most `lines` lines:
 * all of them when they fit with the clear button, else the most that leave
 * room for the button that opens the rest. Pinned chips past the count are
 * drawn whatever room they take.
 */
export function chipsShown(w: BarWidths, lines: number = CLOSED_LINES): number {
  const tail = w.clear > 0 ? [w.clear] : [];
  const pinned = (i: number) => w.pinned?.[i] === true;
  let flow = place({ lines: 0, x: 0 }, w.lead, w.line, w.gap);
  let best = 0;
  for (let k = 0; k <= w.items.length; k++) {
    if (k > 0) flow = place(flow, w.items[k - 1], w.line, w.gap);
    if (flow.lines > lines) break;
    const kept = w.items.filter((_, i) => i >= k && pinned(i));
    const cut = k + kept.length < w.items.length;
    const end = placeAll(flow, [...kept, ...(cut ? [w.more] : []), ...tail], w.line, w.gap);
    if (end.lines <= lines) best = k;
  }
  return best;
}
