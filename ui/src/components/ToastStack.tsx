"use client";

import { AnimatePresence } from "framer-motion";
import { useAppStore } from "@/lib/store";
import { cn } from "@/lib/utils";
import { TOAST_LEVEL } from "./Overlay";
import { ToastItem } from "./ToastItem";

/**
 * Oldest toast on top; the column itself lets the pointer through. It stands
 * above the page's dialogs, which are drawn into the document's body after it.
 * `className` places it elsewhere than the viewport's bottom centre.
 */
export function ToastStack({ className }: { className?: string } = {}) {
  const toasts = useAppStore((s) => s.toasts);
  return (
    <div
      aria-live="polite"
      data-testid="toast-stack"
      className={cn(
        "pointer-events-none fixed bottom-6 left-1/2 flex -translate-x-1/2 flex-col items-center gap-2",
        TOAST_LEVEL,
        className,
      )}
    >
      <AnimatePresence mode="popLayout" initial={true}>
        {toasts.map((t) => (
          <ToastItem key={t.id} toast={t} />
        ))}
      </AnimatePresence>
    </div>
  );
}

export default ToastStack;
