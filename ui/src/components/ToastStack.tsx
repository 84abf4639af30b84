"use client";

import { AnimatePresence } from "framer-motion";
import { useAppStore } from "@/lib/store";
import { ToastItem } from "./ToastItem";

/** Oldest toast on top; the column itself lets the pointer through. */
export function ToastStack() {
  const toasts = useAppStore((s) => s.toasts);
  return (
    <div
      aria-live="polite"
      data-testid="toast-stack"
      className="pointer-events-none fixed bottom-6 left-1/2 z-50 flex -translate-x-1/2 flex-col items-center gap-2"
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
