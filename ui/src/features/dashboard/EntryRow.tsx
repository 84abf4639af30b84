"use client";

import { AnimatePresence, motion } from "framer-motion";
import { Check, Copy, Eye, Trash2 } from "lucide-react";
import { useId, useRef, useState } from "react";
import { ConfirmDialog } from "@/components/ConfirmDialog";
import { api } from "@/lib/api";
import { reportFailure, useAppStore } from "@/lib/store";
import type { DayEntry } from "@/lib/types";
import { useExclusive } from "@/lib/useExclusive";
import { useHandOver } from "@/lib/useHandOver";
import { copyToClipboard } from "@/lib/utils";
import { DAY_CARD, DAY_HEADER } from "./DayCard";
import { EntryEditor } from "./EntryEditor";
import { copyText, countEntries, formatHours } from "./format";
import { useEntryEditor } from "./useEntryEditor";
import { useFlash } from "./useFlash";
import { entryColor } from "./week";

const ENTRY_ROW = '[data-testid="entry-row"]';

// A week holds hundreds of rows: the buttons grow and shrink through the style sheet, not as animated
// components of their own.
const rowButton =
  "flex h-7 w-7 items-center justify-center rounded-lg text-text-muted transition hover:scale-110 hover:bg-white/5 hover:text-text-primary active:scale-90";

/**
 * One client or preset on one day: its hours and notes, copy, delete and the editor. Its buttons are
 * described by the row's name and the day's heading (dayLabelId): their titles alone name no row.
 */
export function EntryRow({ entry, index, dayLabelId }: { entry: DayEntry; index: number; dayLabelId: string }) {
  const clients = useAppStore((s) => s.clients);
  const copyIncludesHours = useAppStore((s) => s.copyIncludesHours);
  const refreshWeek = useAppStore((s) => s.refreshWeek);
  const [copied, flashCopied] = useFlash<true>();
  const [confirming, setConfirming] = useState(false);
  // The dialog is put up once it is first asked for, and stays for its closing motion.
  const [asked, setAsked] = useState(false);
  const editor = useEntryEditor(entry);
  const deletion = useExclusive();
  // The row goes with its deletion: the focus goes back to the waste bin that asked, else to the next
  // row's of the same day, else the one before, else to the day's header; never to another day.
  const focus = useHandOver();
  const opener = useRef<HTMLButtonElement>(null);
  const asker = useRef<Element | null>(null);
  const take = (from: Element | null) => {
    const day = from?.closest(DAY_CARD);
    focus.take({ from, items: ENTRY_ROW, within: DAY_CARD, heading: () => day?.querySelector(DAY_HEADER) ?? null });
  };
  // The editor closes with the focus in it: back to its opener, else (the row went with the save)
  // to the next row's.
  const handBack = () => take(opener.current);

  const nameId = useId();
  const rowOf = `${nameId} ${dayLabelId}`;
  const color = entryColor(entry, clients);
  const logCount = entry.log_entries?.length || 1;

  const copy = () =>
    copyToClipboard(copyText(formatHours(entry.total_hours), entry.notes_joined, copyIncludesHours)).then(
      () => flashCopied(true),
      () => {},
    );

  // The week is re-read after a failed deletion too: the logs deleted before the failure are gone.
  // A confirm that lands while the dialog fades out, or while the first deletion runs, sends nothing.
  const deleteAll = () => {
    take(asker.current);
    return deletion.run(async () => {
      setConfirming(false);
      await api.deleteLogs(entry.log_ids).catch(reportFailure);
      await refreshWeek().catch(() => {});
    });
  };

  return (
    <motion.div
      role="listitem"
      data-testid="entry-row"
      initial={{ opacity: 0, x: -8 }}
      animate={{ opacity: 1, x: 0 }}
      transition={{ type: "spring", stiffness: 300, damping: 25, delay: 0.04 * index }}
    >
      <div className="group flex items-center gap-3 rounded-lg px-2 py-2 transition-colors hover:bg-white/3">
        <span className="h-2 w-2 shrink-0 rounded-full" style={{ backgroundColor: color }} />
        <span id={nameId} title={entry.client_name} className="min-w-[120px] max-w-[40%] truncate text-sm font-semibold" style={{ color }}>
          {entry.client_name}
        </span>
        <span className="shrink-0 rounded-full bg-white/5 px-2 py-0.5 text-xs text-text-primary">
          {formatHours(entry.total_hours)}h
        </span>
        {entry.notes_joined ? (
          <span title={entry.notes_joined} className="min-w-0 flex-1 truncate text-xs text-text-muted">
            {entry.notes_joined}
          </span>
        ) : (
          <span className="min-w-0 flex-1 text-xs text-text-muted italic opacity-50">No notes</span>
        )}
        <div className="flex shrink-0 items-center gap-1 opacity-0 transition-opacity group-focus-within:opacity-100 group-hover:opacity-100">
          <button
            ref={opener}
            type="button"
            title={`Show ${countEntries(logCount)}`}
            aria-describedby={rowOf}
            onClick={editor.openEditor}
            className={rowButton}
          >
            <Eye size={14} />
          </button>
          <button type="button" title="Copy to clipboard" aria-describedby={rowOf} onClick={copy} className={rowButton}>
            {copied ? <Check size={14} className="text-teal" aria-label="Copied" /> : <Copy size={14} />}
          </button>
          <button
            type="button"
            title="Delete all entries"
            aria-describedby={rowOf}
            onClick={(e) => {
              asker.current = e.currentTarget;
              setAsked(true);
              setConfirming(true);
            }}
            className={rowButton}
          >
            <Trash2 size={14} />
          </button>
        </div>
      </div>
      <AnimatePresence initial={false}>{editor.open && <EntryEditor key="editor" editor={editor} handBack={handBack} />}</AnimatePresence>
      {asked && (
        <ConfirmDialog
          open={confirming}
          message={`Delete all logs for "${entry.client_name}" on this day?`}
          onConfirm={() => void deleteAll()}
          onCancel={() => setConfirming(false)}
        />
      )}
    </motion.div>
  );
}

export default EntryRow;
