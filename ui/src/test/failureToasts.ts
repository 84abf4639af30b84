import { useAppStore } from "@/lib/store";

/** The messages of the toasts that tell of a refused write, oldest first. */
export const failureToasts = () =>
  useAppStore
    .getState()
    .toasts.filter((t) => t.failure)
    .map((t) => t.message);
