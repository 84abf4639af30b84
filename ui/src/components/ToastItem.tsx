"use client";

import { motion, useIsPresent } from "framer-motion";
import { X } from "lucide-react";
import { forwardRef, useLayoutEffect, useRef } from "react";
import { api } from "@/lib/api";
import { handOver, leavingMark, stopBefore } from "@/lib/focus";
import { reported, useAppStore } from "@/lib/store";
import type { Toast } from "@/lib/types";
import { cn } from "@/lib/utils";

export const TOAST_STACK = '[data-testid="toast-stack"]';

const spring = { type: "spring", stiffness: 380, damping: 28 } as const;

/** Deletes the toast's log, re-reads the week, then drops the toast; a refusal keeps it and says why. */
export async function undoToast(toast: Toast): Promise<void> {
  const { refreshWeek, removeToast } = useAppStore.getState();
  if (toast.log_id != null) {
    await reported(api.deleteLog(toast.log_id));
    await refreshWeek();
  }
  removeToast(toast.id);
}

export const ToastItem = forwardRef<HTMLDivElement, { toast: Toast }>(function ToastItem(
  { toast },
  ref,
) {
  const removeToast = useAppStore((s) => s.removeToast);
  const present = useIsPresent();
  const own = useRef<HTMLDivElement | null>(null);
  // Closed, undone or timed out with the focus in it: the focus moves on to the next toast, else to the
  // control before the toasts.
  useLayoutEffect(() => {
    if (present || !own.current?.contains(document.activeElement)) return;
    const stack = own.current.closest(TOAST_STACK);
    handOver("[data-toast]", () => stack && stopBefore(stack)).give();
  }, [present]);

  return (
    <motion.div
      ref={(el) => {
        own.current = el;
        if (typeof ref === "function") ref(el);
        else if (ref) ref.current = el;
      }}
      layout
      initial={{ opacity: 0, y: 40, scale: 0.95 }}
      animate={{ opacity: 1, y: 0, scale: 1 }}
      exit={{ opacity: 0, y: 16, scale: 0.95 }}
      transition={spring}
      data-toast={toast.failure ? "failure" : "success"}
      {...leavingMark(present)}
      className="glass rounded-card shadow-card pointer-events-auto flex min-w-[280px] max-w-[440px] items-center gap-3 px-4 py-3"
    >
      <div className={cn("h-8 w-1 shrink-0 rounded-full", toast.failure ? "bg-red-400" : "bg-teal")} />
      <p
        role={toast.failure ? "alert" : undefined}
        className="min-w-0 flex-1 text-sm text-text-primary [overflow-wrap:anywhere]"
      >
        {toast.message}
      </p>
      {toast.log_id != null && (
        <button
          type="button"
          onClick={() => undoToast(toast).catch(() => {})}
          className="rounded-btn border border-teal/30 px-2 py-1 text-xs font-semibold text-teal transition-colors hover:border-teal hover:text-white"
        >
          UNDO
        </button>
      )}
      <button
        type="button"
        aria-label="Close"
        onClick={() => removeToast(toast.id)}
        className="shrink-0 text-text-muted transition-colors hover:text-text-secondary"
      >
        <X size={14} />
      </button>
    </motion.div>
  );
});

export default ToastItem;
