// Where the keyboard's focus may stand, and where it goes when the control holding it leaves.

const FOCUSABLE = [
  "a[href]",
  "button",
  "input:not([type=hidden])",
  "select",
  "textarea",
  "summary",
  "[tabindex]",
].join(",");

/** Tab, with or without Shift: the web view reports Shift+Tab with an unidentified key but the code "Tab". */
export function isTabKey(e: { key: string; code?: string }): boolean {
  return e.key === "Tab" || e.code === "Tab";
}

/** A block on its way out (AnimatePresence keeps it for its exit motion): no place for the focus. */
export const LEAVING_ATTR = "data-leaving";

/** The mark of a block that AnimatePresence no longer counts as present. */
export function leavingMark(present: boolean): Record<string, string> {
  return present ? {} : { [LEAVING_ATTR]: "" };
}

function shut(el: Element): boolean {
  // Inside a closed <details> only its summary is drawn.
  const details = el.parentElement?.closest("details");
  if (!details || details.open) return false;
  const summary = details.querySelector(":scope > summary");
  return !(summary && summary.contains(el));
}

/** Whether the element can hold the focus now: in the document, enabled, drawn, not leaving. */
export function canHoldFocus(el: Element | null): el is HTMLElement {
  if (!(el instanceof HTMLElement) || !el.isConnected) return false;
  if ((el as HTMLButtonElement).disabled) return false;
  if (el.closest(`[inert],[hidden],[${LEAVING_ATTR}]`) || shut(el)) return false;
  // The engine's own answer where it has one: one call instead of a style read per ancestor.
  if (typeof el.checkVisibility === "function") return el.checkVisibility({ visibilityProperty: true });
  for (let n: Element | null = el; n; n = n.parentElement) {
    const style = getComputedStyle(n);
    if (style.display === "none" || style.visibility === "hidden") return false;
  }
  return true;
}

/** The elements of root the Tab key stops at, in document order. */
export function tabStops(root: ParentNode): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (el) => el.tabIndex >= 0 && el.getAttribute("tabindex") !== "-1" && canHoldFocus(el),
  );
}

/** The focus is nowhere a key can act: on the body, or on an element that is gone, disabled or leaving. */
export function focusAdrift(): boolean {
  const el = document.activeElement;
  return !el || el === document.body || !canHoldFocus(el);
}

/** Moves the focus to the first of the places that can hold it; false when none can. */
export function focusFirst(places: Iterable<Element | null | undefined>): boolean {
  for (const place of places) {
    const el = place ?? null;
    if (canHoldFocus(el)) {
      el.focus();
      return true;
    }
  }
  return false;
}

function stopsBefore(el: Element): HTMLElement[] {
  return tabStops(document).filter(
    (s) => s.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING && !el.contains(s),
  );
}

/** The last Tab stop of the document before el. */
export function stopBefore(el: Element): HTMLElement | null {
  const before = stopsBefore(el);
  return before[before.length - 1] ?? null;
}

/**
 * The last Tab stop before el as the page stands now, found later: the
 * nearest of them that can still hold the focus then, for when el is gone.
 */
export function placeBefore(el: Element | null): () => HTMLElement | null {
  const before = el ? stopsBefore(el).reverse() : [];
  return () => before.find(canHoldFocus) ?? null;
}

export interface HandOver {
  /** Gives the focus onward now if it is left nowhere. */
  give: () => void;
  /** The same once the list is drawn anew after the action's last state change. */
  settle: () => void;
}

/**
 * Taken as a control that may go away is used (a log, a dismiss, a close),
 * while it holds the focus. If the focus is left nowhere once the action is
 * over, it goes back to the control when that stayed (a refused write), else
 * to the same control of the next item in the list, else of the one before,
 * else to the fallback (the list's heading). Items are taken as they stand
 * now: the ones the action removes are leaving or gone by then. `from` names
 * the control to go back to when it is not the focused one (the opener of a
 * panel that the action closes).
 */
export function handOver(
  itemSelector: string,
  fallback: () => Element | null,
  from: Element | null = document.activeElement,
): HandOver {
  const control = from instanceof HTMLElement && from !== document.body ? from : null;
  if (!control) return { give: () => {}, settle: () => {} };
  const scope = control.closest(itemSelector);
  const items = Array.from(document.querySelectorAll(itemSelector)).filter((i) => i !== scope);
  const after = items.filter((i) => control.compareDocumentPosition(i) & Node.DOCUMENT_POSITION_FOLLOWING);
  const before = items.filter((i) => !after.includes(i)).reverse();
  const slot = scope ? tabStops(scope).indexOf(control) : 0;

  const inItem = (item: Element) => {
    const stops = tabStops(item);
    return stops[Math.min(Math.max(slot, 0), stops.length - 1)];
  };

  const give = () => {
    if (!focusAdrift()) return;
    focusFirst([control, ...[...after, ...before].map(inItem), fallback()]);
  };
  return { give, settle: () => requestAnimationFrame(() => requestAnimationFrame(give)) };
}
