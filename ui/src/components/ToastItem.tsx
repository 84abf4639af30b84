"use client";

import { motion, useIsPresent } from "framer-motion";
import { X } from "lucide-react";
import { forwardRef, useEffect, useRef } from "react";
import { api } from "@/lib/api";
import { canTakeHandOver, focusedNow, leavingMark, pageHeading, WRITES } from "@/lib/focus";
import { reported, useAppStore } from "@/lib/store";
import type { Toast } from "@/lib/types";
import { useHandOver } from "@/lib/useHandOver";
import { cn } from "@/lib/utils";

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
  // What held the focus when the toast was raised; when that one can take it back no more (the entry bar's
  // notes field, replaced by its search field after the log), what the focus goes to next outside the toasts.
  const origin = useRef(focusedNow());
  useEffect(() => {
    const follow = (e: FocusEvent) => {
      const to = e.target;
      if (canTakeHandOver(origin.current) || !(to instanceof Element) || to.closest("[data-toast]")) return;
      origin.current = to;
    };
    document.addEventListener("focusin", follow);
    return () => document.removeEventListener("focusin", follow);
  }, []);
  // Closed, undone or timed out with the focus in it: the focus goes back there, else to the next toast's
  // close, else to the page's heading.
  useHandOver({
    leaving: () => ({
      block: own.current,
      place: { items: "[data-toast]", back: origin.current, heading: pageHeading },
    }),
  });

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
          {...WRITES}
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
