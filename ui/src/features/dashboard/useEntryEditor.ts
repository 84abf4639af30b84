"use client";

import { useRef, useState } from "react";
import { api } from "@/lib/api";
import { reportFailure, useAppStore } from "@/lib/store";
import type { DayEntry } from "@/lib/types";
import { useExclusive } from "@/lib/useExclusive";
import { formatHours, hoursOrZero } from "./format";

export interface EditRow {
  id: number;
  hours: string;
  notes: string;
}

export const editRowsOf = (entry: DayEntry): EditRow[] =>
  (entry.log_entries ?? []).map((l) => ({ id: l.id, hours: formatHours(l.hours), notes: l.notes }));

/** The editor under an entry row: its logs as edit rows, saved in one go. */
export function useEntryEditor(entry: DayEntry) {
  const refreshWeek = useAppStore((s) => s.refreshWeek);
  const [open, setOpen] = useState(false);
  const [rows, setRows] = useState<EditRow[]>([]);
  const [saving, setSaving] = useState(false);
  const writes = useExclusive();
  // The row's logs when the editor was filled: a log that joins the row later
  // (e-mail time, the calendar) was never shown here, so Save must not delete it.
  const filledIds = useRef<number[]>([]);

  const openEditor = () => {
    filledIds.current = [...entry.log_ids];
    setRows(editRowsOf(entry));
    setOpen(true);
  };

  const change = (id: number, patch: Partial<Omit<EditRow, "id">>) =>
    setRows((rs) => rs.map((r) => (r.id === id ? { ...r, ...patch } : r)));

  const remove = (id: number) => setRows((rs) => rs.filter((r) => r.id !== id));

  /**
   * Every kept log is updated (all at once), then the removed ones are deleted,
   * then the week is re-read. The week is re-read after a failure too: a failed
   * deletion may have deleted some logs already, and rows must not show them.
   * A refusal is told (once, in the host's words) and the editor stays open
   * with what was typed, so that it never passes for what was kept.
   */
  const save = () =>
    writes.run(async () => {
      setSaving(true);
      try {
        const removed = filledIds.current.filter((id) => !rows.some((r) => r.id === id));
        const updates = await Promise.allSettled(
          rows.map((r) => api.updateLog(r.id, hoursOrZero(r.hours), r.notes, entry.date)),
        );
        const refused = updates.find((u): u is PromiseRejectedResult => u.status === "rejected");
        let ok = refused === undefined;
        if (refused) reportFailure(refused.reason);
        if (ok && removed.length > 0) {
          ok = await api.deleteLogs(removed).then(
            () => true,
            (e: unknown) => {
              reportFailure(e);
              return false;
            },
          );
        }
        const reread = await refreshWeek().then(() => true, () => false);
        if (ok && reread) setOpen(false);
      } finally {
        setSaving(false);
      }
    });

  return { open, rows, saving, openEditor, close: () => setOpen(false), change, remove, save };
}

export type EntryEditorState = ReturnType<typeof useEntryEditor>;
