"use client";

import { useState } from "react";
import { backupFile } from "@/lib/api";
import { errorText } from "@/lib/store";
import { useExclusive } from "@/lib/useExclusive";
import { backupFileName, currentLocalPrefs, downloadStored, EXPORT_OK, IMPORT_OK, importBackup } from "./backup";

export interface BackupStatus {
  ok: boolean;
  text: string;
}

/** Export and import with their shared status line; one runs at a time. */
export function useBackup() {
  const [exporting, setExporting] = useState(false);
  const [importing, setImporting] = useState(false);
  const [status, setStatus] = useState<BackupStatus | null>(null);
  const writes = useExclusive();

  // One backup action at a time: the status is cleared first and tells how it ended.
  const run = (setBusy: (busy: boolean) => void, failure: string, work: () => Promise<string>) =>
    writes.run(async () => {
      setBusy(true);
      setStatus(null);
      try {
        setStatus({ ok: true, text: await work() });
      } catch (e) {
        setStatus({ ok: false, text: `${failure}: ${errorText(e)}` });
      } finally {
        setBusy(false);
      }
    });

  const exportBackup = () =>
    run(setExporting, "Export failed", async () => {
      const file = await backupFile.exportFile(currentLocalPrefs());
      // Success only once the host has stored the file.
      await downloadStored(file, backupFileName(new Date()));
      return EXPORT_OK;
    });

  const importFile = (file: Blob) =>
    run(setImporting, "Import failed", async () => {
      await importBackup(file);
      return IMPORT_OK;
    });

  return {
    exporting,
    importing,
    status,
    clearStatus: () => setStatus(null),
    exportBackup,
    importFile,
  };
}

export type Backup = ReturnType<typeof useBackup>;
