"use client";

import { motion, useIsPresent, type HTMLMotionProps } from "framer-motion";
import { useLayoutEffect, useRef, useState, type SyntheticEvent } from "react";
import { createPortal } from "react-dom";
import { focusedNow } from "@/lib/focus";
import { useHandOver } from "@/lib/useHandOver";
import { cn } from "@/lib/utils";

const refuse = (e: SyntheticEvent) => {
  e.stopPropagation();
  e.preventDefault();
};

const LEAVING = {
  inert: true,
  onClickCapture: refuse,
  onMouseDownCapture: refuse,
  onKeyDownCapture: refuse,
} as const;

// What the pointer sends: none of it may pass a leaving block to the page beneath.
export const SHIELDED_EVENTS = [
  "pointerdown",
  "pointerup",
  "mousedown",
  "mouseup",
  "click",
  "dblclick",
  "auxclick",
  "contextmenu",
  "wheel",
  "touchstart",
  "touchend",
] as const;

function swallow(e: Event) {
  e.preventDefault();
  e.stopPropagation();
}

interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/**
 * An empty layer over a box a leaving block drew on when it began to leave.
 * The engine hit-tests through an inert element, so the block alone would
 * hand the second click of a double click to whatever lies or slides beneath
 * it. Drawn into the body: an ancestor with a transform would move a fixed
 * layer. Its listeners are the element's own, so the events stop before
 * React or the page hear of them.
 */
function Shield({ box, level }: { box: Box; level: string }) {
  const ref = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const shield = ref.current;
    if (!shield) return;
    for (const type of SHIELDED_EVENTS) shield.addEventListener(type, swallow, { passive: false });
    return () => {
      for (const type of SHIELDED_EVENTS) shield.removeEventListener(type, swallow);
    };
  }, []);
  return createPortal(
    <div
      ref={ref}
      aria-hidden="true"
      data-testid="leaving-shield"
      className={cn("fixed", level)}
      style={{ left: box.left, top: box.top, width: box.width, height: box.height }}
    />,
    document.body,
  );
}

function boxOf(r: DOMRect): Box {
  return { left: r.left, top: r.top, width: r.width, height: r.height };
}

/**
 * The places a block draws on: its own box, and the box of each piece taken
 * out of its flow that reaches past it (a template list hanging below a
 * field, over the page).
 */
function drawnBoxes(block: HTMLElement): Box[] {
  const own = block.getBoundingClientRect();
  const boxes = [boxOf(own)];
  for (const piece of block.querySelectorAll<HTMLElement>("*")) {
    const { position } = getComputedStyle(piece);
    if (position !== "absolute" && position !== "fixed") continue;
    const r = piece.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) continue;
    if (r.left >= own.left && r.top >= own.top && r.right <= own.right && r.bottom <= own.bottom) continue;
    boxes.push(boxOf(r));
  }
  return boxes;
}

export type InertOnExitProps = HTMLMotionProps<"div"> & {
  /**
   * The stacking level's class of the layer that covers the block while it
   * leaves: an overlay's own level; a block in the page's flow stands below
   * the overlays and the toasts.
   */
  level?: string;
};

/**
 * An animated block that takes no click, key or focus while AnimatePresence
 * keeps it on screen to leave (a closing dialog, a folding form). A leaving
 * block is drawn with the props of its last render, so its handlers would act
 * again on what was already sent. The capture handlers stand in where `inert`
 * is not honoured. The focus leaves it at once, for where it was before the
 * block came (else the body), so the keys pressed during the fade reach the
 * page.
 */
export function InertOnExit({ level = "z-30", ...props }: InertOnExitProps) {
  const present = useIsPresent();
  const block = useRef<HTMLDivElement>(null);
  const [focusedBefore] = useState(focusedNow);
  const [boxes, setBoxes] = useState<Box[]>([]);

  useLayoutEffect(() => {
    const el = block.current;
    if (present || !el) return;
    setBoxes(drawnBoxes(el));
  }, [present]);
  // Where it was before the block came; that one gone, to the body. A control of the block disabled as it
  // acts (Save while it saves) has already lost the focus: the block gives it back all the same.
  const lostInside = useRef(false);
  useHandOver({
    leaving: () => ({ block: block.current, place: { back: focusedBefore }, lostInside: lostInside.current }),
  });

  return (
    <>
      <motion.div
        ref={block}
        {...props}
        onFocus={(e) => {
          lostInside.current = false;
          props.onFocus?.(e);
        }}
        onBlur={(e) => {
          lostInside.current = e.relatedTarget === null;
          props.onBlur?.(e);
        }}
        {...(present ? {} : LEAVING)}
      />
      {!present && boxes.map((box, i) => <Shield key={i} box={box} level={level} />)}
    </>
  );
}
