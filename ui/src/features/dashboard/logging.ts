import { api } from "@/lib/api";
import { reported, useAppStore } from "@/lib/store";
import type { LogEntry, LogInput } from "@/lib/types";
import { formatHours } from "./format";

/**
 * Writes one log, re-reads the week and announces it with an UNDO toast. Only a
 * failed write rejects (after its toast says why): once the log exists the toast is shown even when the
 * re-read fails, so that the caller resets instead of inviting a second write.
 */
export async function writeLog(input: LogInput, name: string): Promise<LogEntry> {
  const entry = await reported(api.createLog(input));
  const { refreshWeek, addToast } = useAppStore.getState();
  await refreshWeek().catch(() => {});
  addToast({ message: `Logged ${formatHours(input.hours)}h — ${name}`, log_id: entry.id });
  return entry;
}

/** Runs a page callback after a log without letting its failure escape. */
export function notify(callback: () => unknown): void {
  Promise.resolve()
    .then(callback)
    .catch(() => {});
}
