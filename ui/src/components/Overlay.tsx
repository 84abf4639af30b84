"use client";

import { AnimatePresence, type Transition } from "framer-motion";
import { useEffect, useRef, useState, type MouseEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { cn } from "@/lib/utils";
import { InertOnExit } from "./InertOnExit";

/** The toasts' stacking level: above every overlay (the form window's 40, the question's 50). */
export const TOAST_LEVEL = "z-60";

export interface OverlayProps {
  open: boolean;
  /** The stacking level's class ("z-40", "z-50"). */
  level: string;
  /** A click beside the panel. */
  onDismiss: () => void;
  testId: string;
  className?: string;
  transition?: Transition;
  children: ReactNode;
}

/**
 * A darkened, blurred layer over the whole window with its panel centred.
 * It is drawn into the document's body, not where the caller sits: an
 * ancestor with a backdrop filter or a transform (a glass card) would hold a
 * fixed layer inside its own box, and later cards would paint over it. The
 * portal is made after mount, so the static export renders nothing here.
 */
export function Overlay({ open, level, onDismiss, testId, className, transition, children }: OverlayProps) {
  const [mounted, setMounted] = useState(false);
  useEffect(() => setMounted(true), []);
  // A press that began inside the panel and ended beside it (selecting text) is no click beside it.
  const pressedInside = useRef(false);

  const onMouseDown = (e: MouseEvent) => {
    pressedInside.current = e.target !== e.currentTarget;
  };
  const onClick = (e: MouseEvent) => {
    const inside = pressedInside.current;
    pressedInside.current = false;
    if (e.target === e.currentTarget && !inside) onDismiss();
  };

  if (!mounted) return null;
  return createPortal(
    <AnimatePresence>
      {open && (
        <InertOnExit
          key="overlay"
          level={level}
          data-testid={testId}
          className={cn(
            // A panel taller than a small window scrolls: its auto margins centre it only while it fits.
            "fixed inset-0 flex items-center justify-center overflow-y-auto bg-black/60 backdrop-blur-xs",
            level,
            className,
          )}
          initial={{ opacity: 0 }}
          animate={{ opacity: 1 }}
          exit={{ opacity: 0 }}
          transition={transition}
          onMouseDown={onMouseDown}
          onClick={onClick}
        >
          {children}
        </InertOnExit>
      )}
    </AnimatePresence>,
    document.body,
  );
}
