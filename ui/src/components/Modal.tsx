"use client";

import { motion } from "framer-motion";
import { X } from "lucide-react";
import { useEffect, useRef, type ReactNode } from "react";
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

/** A form window over the page; Escape, the cross or a click on the backdrop closes it. */
export function Modal({ open, onClose, title, size = "md", children }: ModalProps) {
  const close = useRef(onClose);
  useEffect(() => {
    close.current = onClose;
  });

  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") close.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open]);

  return (
    <Overlay open={open} level="z-40" onDismiss={onClose} testId="modal-backdrop" className="p-4">
      <motion.div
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
