"use client";

import { motion } from "framer-motion";
import { X } from "lucide-react";
import { useCallback, useEffect, useRef, type ReactNode } from "react";
import { focusFirst, isTabKey, tabStops } from "@/lib/focus";
import { cn } from "@/lib/utils";
import { Overlay } from "./Overlay";

export type ModalSize = "sm" | "md" | "lg";

const MAX_WIDTH: Record<ModalSize, string> = {
  sm: "max-w-[24rem]",
  md: "max-w-[32rem]",
  lg: "max-w-[42rem]",
};

export interface ModalProps {
  open: boolean;
  onClose: () => void;
  title: string;
  size?: ModalSize;
  children?: ReactNode;
}

/** Tab and Shift+Tab go round the panel's controls; from outside it, they enter it. */
function keepTabInside(panel: HTMLElement | null, e: KeyboardEvent) {
  if (!panel) return;
  const stops = tabStops(panel);
  const at = document.activeElement;
  const inside = panel.contains(at);
  const edge = e.shiftKey ? stops[0] : stops[stops.length - 1];
  if (inside && at !== edge && stops.length > 0) return;
  e.preventDefault();
  (e.shiftKey ? stops[stops.length - 1] : stops[0])?.focus();
}

/**
 * A form window over the page; Escape, the cross or a click on the backdrop
 * closes it. It takes the focus when it opens (its first field) and holds it
 * while open; the block it stands in gives it back to the opener on closing.
 */
export function Modal({ open, onClose, title, size = "md", children }: ModalProps) {
  const close = useRef(onClose);
  useEffect(() => {
    close.current = onClose;
  });
  const panel = useRef<HTMLDivElement | null>(null);
  const takeFocus = useCallback((el: HTMLDivElement | null) => {
    panel.current = el;
    if (el) focusFirst([...el.querySelectorAll("input, select, textarea"), ...tabStops(el)]);
  }, []);

  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") close.current();
      else if (isTabKey(e)) keepTabInside(panel.current, e);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open]);

  return (
    <Overlay open={open} level="z-40" onDismiss={onClose} testId="modal-backdrop" className="p-4">
      <motion.div
        ref={takeFocus}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className={cn("glass my-auto w-full rounded-card shadow-card", MAX_WIDTH[size])}
        initial={{ opacity: 0, scale: 0.94, y: 12 }}
        animate={{ opacity: 1, scale: 1, y: 0 }}
        exit={{ opacity: 0, scale: 0.94, y: 12 }}
        transition={{ type: "spring", stiffness: 380, damping: 30 }}
      >
        <div className="flex items-center justify-between border-b border-border px-6 py-4">
          <h2 className="min-w-0 truncate font-semibold text-text-primary" title={title}>
            {title}
          </h2>
          <button
            type="button"
            aria-label="Close"
            onClick={onClose}
            className="shrink-0 text-text-muted transition-colors hover:text-text-secondary"
          >
            <X size={18} />
          </button>
        </div>
        <div className="px-6 py-5">{children}</div>
      </motion.div>
    </Overlay>
  );
}

export default Modal;
