import { backupFile } from "@/lib/api";
import { listen } from "@/lib/bridge";
import { DOWNLOAD_ENDED, type DownloadOutcome } from "@/lib/hostEvents";
import { COPY_INCLUDES_HOURS_KEY, HIDE_WEEKENDS_KEY, useAppStore } from "@/lib/store";

export const EXPORT_OK = "Backup downloaded successfully.";
export const IMPORT_OK = "Import complete. All data restored.";

/** "billowmere_backup_" + today's date in UTC (not the local date) + ".zyl". */
export function backupFileName(now: Date): string {
  return `billowmere_backup_${now.toISOString().slice(0, 10)}.zyl`;
}

/** Hands the text or file to the web view as a download of the given name. */
export function offerDownload(file: string | Blob, fileName: string): void {
  const blob = new Blob([file], { type: "application/octet-stream" });
  const url = URL.createObjectURL(blob);
  try {
    const link = document.createElement("a");
    link.href = url;
    link.download = fileName;
    document.body.appendChild(link);
    link.click();
    link.remove();
  } finally {
    URL.revokeObjectURL(url);
  }
}

/**
 * Hands the file over as a download and waits for the host to tell how it
 * ended: resolves once it is stored, rejects with the host's reason when not.
 * One download at a time: the first ending after the hand-over is this one's.
 */
export async function downloadStored(file: string | Blob, fileName: string): Promise<void> {
  let ended!: (outcome: DownloadOutcome) => void;
  const outcome = new Promise<DownloadOutcome>((resolve) => (ended = resolve));
  const unlisten = await listen<DownloadOutcome>(DOWNLOAD_ENDED, (e) => ended(e.payload));
  try {
    offerDownload(file, fileName);
    const { error } = await outcome;
    if (error !== null) throw error;
  } finally {
    void Promise.resolve(unlisten()).catch(() => {});
  }
}

/** The two display preferences the store holds, as an export carries them. */
export function currentLocalPrefs(): { hideWeekends: boolean; copyIncludesHours: boolean } {
  const { hideWeekends, copyIncludesHours } = useAppStore.getState();
  return { hideWeekends, copyIncludesHours };
}

/**
 * Writes the backup's boolean display preferences to local storage; anything
 * else is left alone. The store keeps its values until the document is loaded again.
 */
export function applyLocalPrefs(prefs: unknown): void {
  if (prefs === null || typeof prefs !== "object" || Array.isArray(prefs)) return;
  const members = prefs as Record<string, unknown>;
  for (const key of [HIDE_WEEKENDS_KEY, COPY_INCLUDES_HOURS_KEY]) {
    const v = members[key];
    if (typeof v !== "boolean") continue;
    try {
      window.localStorage.setItem(key, v ? "true" : "false");
    } catch {
      // A refused write changes nothing.
    }
  }
}

/**
 * After the host replaced every table: what the pages hold of the old data
 * goes. The lists, settings and week are read again (failures are ignored: the
 * data were replaced all the same); the calendar suggestions follow in the
 * background, since they can hold the host for many seconds.
 */
export async function refreshAfterImport(): Promise<void> {
  const s = useAppStore.getState();
  // Their log ids now name imported logs: an undo would delete someone else's entry.
  for (const t of s.toasts) if (t.log_id != null) s.removeToast(t.id);
  const reads = Promise.allSettled([
    s.reloadClients(),
    s.reloadPresets(),
    s.reloadTemplates(),
    s.loadAppSettings(),
    s.refreshWeek(),
  ]);
  void s.loadOutlookSuggestions();
  await reads;
}

/**
 * Hands the chosen file to the host, which reads it as text, and takes over what it holds. A refusal is
 * the caller's to show: the status line says it, with no toast beside it.
 */
export async function importBackup(file: Blob): Promise<void> {
  const { localPrefs } = await backupFile.importFile(file);
  applyLocalPrefs(localPrefs);
  await refreshAfterImport();
}
