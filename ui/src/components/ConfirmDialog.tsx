"use client";

import { motion } from "framer-motion";
import { useId } from "react";
import { Alert } from "./Alerts";
import { WRITES } from "@/lib/focus";
import { Overlay } from "./Overlay";

export interface ConfirmDialogProps {
  open: boolean;
  message: string;
  confirmLabel?: string;
  cancelLabel?: string;
  danger?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

/** The modal question before a deletion, whose confirming button writes; the caller owns `open`. */
export function ConfirmDialog({
  open,
  message,
  confirmLabel = "Delete",
  cancelLabel = "Cancel",
  danger = true,
  onConfirm,
  onCancel,
}: ConfirmDialogProps) {
  const messageId = useId();
  return (
    <Overlay open={open} level="z-50" onDismiss={onCancel} testId="confirm-backdrop" transition={{ duration: 0.15 }}>
      <motion.div
        role="dialog"
        aria-labelledby={messageId}
        className="mx-4 my-auto w-full max-w-[320px] rounded-2xl border border-border bg-surface px-6 py-5 shadow-2xl"
        initial={{ scale: 0.65, opacity: 0 }}
        animate={{ scale: 1, opacity: 1 }}
        exit={{ scale: 0.8, opacity: 0 }}
        transition={{ type: "spring", stiffness: 520, damping: 26 }}
      >
        {/* The focus stays where it was: nothing else tells a screen reader that the question is up. */}
        <Alert text={message} />
        <p id={messageId} className="mb-5 text-sm leading-relaxed text-text-primary [overflow-wrap:anywhere]">{message}</p>
        <div className="flex justify-end gap-2">
          <motion.button
            type="button"
            whileTap={{ scale: 0.95 }}
            className="rounded-lg px-3 py-1.5 text-xs text-text-muted transition-colors hover:bg-white/5 hover:text-text-primary"
            onClick={onCancel}
          >
            {cancelLabel}
          </motion.button>
          <motion.button
            type="button"
            {...WRITES}
            whileTap={{ scale: 0.95 }}
            className={
              danger
                ? "rounded-lg border border-red-500/30 bg-red-500/15 px-3 py-1.5 text-xs font-semibold text-red-400 transition-colors hover:bg-red-500/25"
                : "rounded-lg border border-teal/30 bg-teal/15 px-3 py-1.5 text-xs font-semibold text-teal transition-colors hover:bg-teal/25"
            }
            onClick={onConfirm}
          >
            {confirmLabel}
          </motion.button>
        </div>
      </motion.div>
    </Overlay>
  );
}

export default ConfirmDialog;
