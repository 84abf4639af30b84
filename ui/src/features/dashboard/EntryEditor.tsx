"use client";

import { motion } from "framer-motion";
import { Check, Copy, X } from "lucide-react";
import { InertOnExit } from "@/components/InertOnExit";
import { firstFree, WRITES } from "@/lib/focus";
import { useAppStore } from "@/lib/store";
import { useHandOver } from "@/lib/useHandOver";
import { copyToClipboard, decimalField } from "@/lib/utils";
import { copyText } from "./format";
import type { EntryEditorState } from "./useEntryEditor";
import { useFlash } from "./useFlash";

const HOURS_RANGE = { min: 0.25, step: 0.25 };

const EDIT_ROW = '[data-testid="edit-row"]';
const EDITOR = '[data-testid="entry-editor"]';

const iconButton = "flex h-6 w-6 shrink-0 items-center justify-center rounded text-text-muted hover:text-text-primary";

/** The panel under an entry row that edits its individual logs. */
export function EntryEditor({ editor, handBack }: { editor: EntryEditorState; handBack: () => void }) {
  const copyIncludesHours = useAppStore((s) => s.copyIncludesHours);
  const [copied, flashCopied] = useFlash<number>();
  const { rows, saving } = editor;
  const focus = useHandOver();

  const save = () => {
    handBack();
    void editor.save();
  };
  const close = () => {
    handBack();
    editor.close();
  };
  // A removed entry's line goes at once: the next line's same button, else the one before, else the
  // editor's first control that does not write.
  const remove = (id: number, panel: Element | null) => {
    focus.take({ items: EDIT_ROW, within: EDITOR, heading: () => firstFree(panel) });
    editor.remove(id);
  };

  const actions = (
        <div className="ml-auto flex shrink-0 items-center gap-2 pl-2">
          <motion.button
            type="button"
            {...WRITES}
            whileTap={{ scale: 0.95 }}
            disabled={saving}
            onClick={save}
            className="rounded-btn bg-teal px-3 py-1 text-xs font-semibold text-bg hover:bg-teal-dark disabled:opacity-50"
          >
            {saving ? "Saving…" : "Save"}
          </motion.button>
          <motion.button
            type="button"
            aria-label="Close without saving"
            whileTap={{ scale: 0.95 }}
            onClick={close}
            className={iconButton}
          >
            <X size={14} />
          </motion.button>
        </div>
  );

  return (
    <InertOnExit
      data-testid="entry-editor"
      initial={{ height: 0, opacity: 0 }}
      animate={{ height: "auto", opacity: 1 }}
      exit={{ height: 0, opacity: 0 }}
      transition={{ duration: 0.15 }}
      className="overflow-hidden border-t border-border/40 bg-white/3"
    >
      <div className="flex flex-col gap-1.5 px-3 py-3">
        <p className="text-[10px] tracking-wider text-text-muted uppercase">
          {rows.length} individual {rows.length === 1 ? "entry" : "entries"} — edit or remove, then save to
          reconsolidate
        </p>
        {rows.length === 0 && (
          <div className="flex items-center">
            <p className="text-xs text-text-muted italic">All entries removed — saving will delete this row.</p>
            {actions}
          </div>
        )}
        {rows.map((row, i) => (
          <div key={row.id} data-testid="edit-row" className="flex items-center gap-2">
            <span className="w-5 text-right font-mono text-[10px] text-text-muted">{i + 1}</span>
            <input
              {...decimalField(HOURS_RANGE, row.hours, (hours) => editor.change(row.id, { hours }))}
              aria-label="Hours"
              placeholder="hrs"
              onChange={(e) => editor.change(row.id, { hours: e.target.value })}
              className="w-16 rounded-lg border border-border bg-bg px-2 py-1 text-xs text-text-primary focus:border-teal/50"
            />
            <span className="text-xs text-text-muted">h</span>
            <input
              type="text"
              aria-label="Notes"
              placeholder="Notes…"
              value={row.notes}
              onChange={(e) => editor.change(row.id, { notes: e.target.value })}
              onKeyDown={(e) => {
                if (e.key === "Enter") {
                  e.preventDefault();
                  save();
                } else if (e.key === "Escape") {
                  close();
                }
              }}
              className="min-w-0 flex-1 rounded-lg border border-border bg-bg px-2 py-1 text-xs text-text-primary focus:border-teal/50"
            />
            <motion.button
              type="button"
              title="Copy this entry"
              whileTap={{ scale: 0.9 }}
              onClick={() =>
                copyToClipboard(copyText(row.hours, row.notes, copyIncludesHours)).then(
                  () => flashCopied(row.id),
                  () => {},
                )
              }
              className={iconButton}
            >
              {copied === row.id ? <Check size={12} className="text-teal" aria-label="Copied" /> : <Copy size={12} />}
            </motion.button>
            <motion.button
              type="button"
              title="Remove this entry"
              whileTap={{ scale: 0.9 }}
              onClick={(e) => remove(row.id, e.currentTarget.closest(EDITOR))}
              className={iconButton}
            >
              <X size={12} />
            </motion.button>
            {i === rows.length - 1 && actions}
          </div>
        ))}
      </div>
    </InertOnExit>
  );
}

export default EntryEditor;
