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

/** The focused element now; none while the pages are built. */
export function focusedNow(): Element | null {
  return typeof document === "undefined" ? null : document.activeElement;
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

/**
 * The last Tab stop before el as the page stands now, found later: the
 * nearest of them that can still hold the focus then, for when el is gone.
 */
export function placeBefore(el: Element | null): () => HTMLElement | null {
  const before = el ? stopsBefore(el).reverse() : [];
  return () => before.find(canTakeHandOver) ?? null;
}

/**
 * The one mark of a control that writes when pressed (a log, a deletion, a
 * dismissal, a saved setting): no hand-over of the focus lands on it, so a
 * key pressed twice never writes what the user did not choose.
 */
export const WRITES_ATTR = "data-writes";
export const WRITES = { [WRITES_ATTR]: "" } as const;

export function writes(el: Element): boolean {
  return el.hasAttribute(WRITES_ATTR);
}

/** The page's own heading: focusable by script only, the last place a hand-over may give the focus. */
export const PAGE_HEADING_ATTR = "data-page-heading";
export const PAGE_HEADING = { [PAGE_HEADING_ATTR]: "", tabIndex: -1 } as const;

export function pageHeading(): HTMLElement | null {
  return document.querySelector<HTMLElement>(`[${PAGE_HEADING_ATTR}]`);
}

/** Where a hand-over may give the focus: a place that can hold it and does not write. */
export function canTakeHandOver(el: Element | null | undefined): el is HTMLElement {
  return el !== document.body && canHoldFocus(el ?? null) && !writes(el as Element);
}

/** The first Tab stop inside root that does not write. */
export function firstFree(root: Element | null | undefined): HTMLElement | null {
  return root ? (tabStops(root).find((s) => !writes(s)) ?? null) : null;
}

/** Where the focus goes when the control holding it leaves; every part is optional. */
export interface Place {
  /** The list's items: the focus goes to the same control of the next one, else of the one before. */
  items?: string;
  /** Items count only inside the control's nearest ancestor that matches this (a day's rows, not the week's). */
  within?: string;
  /** Where the user came from when it is not the control itself: an element, or how to find it then. */
  back?: Element | null | (() => Element | null);
  /** The last resort, when no item is left: the list's heading. */
  heading?: () => Element | null;
  /** The control whose item and position count; the focused element unless named. */
  from?: Element | null;
}

/** What a look at the focus found: still on the control, given a place, no place for it, moved by the user. */
export type Given = "waiting" | "placed" | "lost" | "elsewhere";

export interface HandOver {
  /** The control the hand-over was taken from. */
  readonly control: HTMLElement;
  /**
   * Looks at the focus now. Left nowhere, or still on the place this
   * hand-over gave while a better one is back, it moves to the first place
   * that can take it.
   */
  give: () => Given;
}

/**
 * Taken as a control that may go away is used (a log, a dismiss, a close),
 * while it holds the focus. Once the focus is left nowhere it goes back where
 * the user came from when that stayed and does not write, else to the same
 * control of the next item in the list, else of the one before (an item's
 * first control that does not write when that one does), else to the list's
 * heading; never onto a control that writes. Items are taken as they stand
 * now: the ones the action removes are leaving or gone by then.
 */
export function handOver(place: Place): HandOver | null {
  const from = place.from !== undefined ? place.from : document.activeElement;
  if (!(from instanceof HTMLElement) || from === document.body) return null;
  const control = from;
  // The focus as the hand-over is taken: in a panel the control opened, it is no move of the user's.
  const focused = document.activeElement;
  const scope = place.items ? control.closest(place.items) : null;
  const list = place.within ? control.closest(place.within) : document;
  const items =
    place.items && list ? Array.from(list.querySelectorAll(place.items)).filter((i) => i !== scope) : [];
  const after = items.filter((i) => control.compareDocumentPosition(i) & Node.DOCUMENT_POSITION_FOLLOWING);
  const before = items.filter((i) => !after.includes(i)).reverse();
  const slot = scope ? Math.max(tabStops(scope).indexOf(control), 0) : 0;
  const back = () =>
    typeof place.back === "function" ? place.back() : place.back !== undefined ? place.back : control;

  const inItem = (item: Element) => {
    const stops = tabStops(item);
    const same = stops[Math.min(slot, stops.length - 1)];
    return same && !writes(same) ? same : (stops.find((s) => !writes(s)) ?? null);
  };
  const best = () => {
    for (const el of [back(), ...after.map(inItem), ...before.map(inItem)]) if (canTakeHandOver(el)) return el;
    const heading = place.heading?.();
    return canTakeHandOver(heading) ? heading : null;
  };

  let gave: Element | null = null;
  // Where it waits for the focus to be left: its control, what held the focus when it was taken, where the
  // user came from.
  const holds = (el: Element | null) => el !== null && (el === control || el === focused || el === back());
  const give = (): Given => {
    const at = document.activeElement;
    const adrift = focusAdrift();
    if (!adrift && holds(at)) return "waiting";
    if (!adrift && at !== gave) return "elsewhere";
    const to = best();
    if (to) {
      if (to !== at) to.focus();
      gave = to;
      return "placed";
    }
    if (!adrift) return "placed";
    // Nowhere to go: off the leaving block all the same, so that the keys reach the page.
    if (at instanceof HTMLElement && at !== document.body) at.blur();
    return "lost";
  };
  return { control, give };
}
