"use client";

import { useIsPresent } from "framer-motion";
import { useEffect, useLayoutEffect, useMemo, useRef } from "react";
import { focusAdrift, handOver, LEAVING_ATTR, type HandOver, type Place } from "./focus";

// The attributes that decide whether a place can hold the focus; a style change (every frame of a motion)
// decides nothing.
const DRAWN = ["disabled", "hidden", "inert", "open", "class", "tabindex", LEAVING_ATTR];

interface Live {
  handOver: HandOver;
  end: () => void;
}

// Every hand-over that is not over.
const live: Live[] = [];

function start(h: HandOver): Live {
  const observer = new MutationObserver(() => run(entry));
  const entry: Live = {
    handOver: h,
    end: () => {
      observer.disconnect();
      const at = live.indexOf(entry);
      if (at >= 0) live.splice(at, 1);
    },
  };
  // The page drawn anew is the moment to look: however late the render that takes the control down
  // (deferred, after an exit motion), and whichever component draws it.
  observer.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: DRAWN });
  live.push(entry);
  return entry;
}

function run(entry: Live) {
  if (entry.handOver.give() === "elsewhere") entry.end();
}

function finish(entry: Live | null) {
  if (!entry) return;
  run(entry);
  entry.end();
}

/** A block that leaves with the focus inside it, and where the focus then goes (its `from` is the focus). */
export interface Leaving {
  block: Element | null;
  place: Omit<Place, "from">;
  /** The focus was lost from inside the block (its control disabled as it acted): it counts as inside. */
  lostInside?: boolean;
}

/**
 * The one owner of a hand-over of the focus: where it goes when the control
 * holding it leaves (see `handOver`), and when. `take` is called as the
 * control is used, before the action changes anything; from then on the focus
 * is looked at each time the page is drawn anew, and once it is left nowhere
 * it moves on. No caller picks a frame. The hand-over is over once the focus
 * stands somewhere else than where it waits or where it was given (the user
 * moved it, or another hand-over placed it), at the next `take`, and when the
 * component goes (after one last look). `leaving` names a block that hands
 * the focus on by itself as it starts to leave (a toast, a closing panel),
 * unless the action that closes it was taken from inside it.
 */
export function useHandOver({ leaving }: { leaving?: () => Leaving | null } = {}) {
  const present = useIsPresent();
  const mine = useRef<Live | null>(null);
  const leavingNow = useRef(leaving);
  useLayoutEffect(() => {
    leavingNow.current = leaving;
  });

  const focus = useMemo(
    () => ({
      take: (place: Place) => {
        mine.current?.end();
        const h = handOver(place);
        mine.current = h ? start(h) : null;
      },
    }),
    [],
  );

  useLayoutEffect(() => {
    if (present) return;
    const found = leavingNow.current?.();
    const block = found?.block;
    if (!found || !block) return;
    const inside = block.contains(document.activeElement);
    if (!inside && !(found.lostInside && focusAdrift())) return;
    if (live.some((l) => block.contains(l.handOver.control))) return;
    focus.take({ ...found.place, from: inside ? document.activeElement : block });
    if (mine.current) run(mine.current);
  }, [present, focus]);

  useEffect(
    () => () => {
      finish(mine.current);
      mine.current = null;
    },
    [],
  );
  return focus;
}
