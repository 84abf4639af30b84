"use client";

import { AnimatePresence } from "framer-motion";
import { FileText } from "lucide-react";
import { useId, useRef, useState } from "react";
import { GlassCard } from "@/components/GlassCard";
import { InertOnExit } from "@/components/InertOnExit";
import { api } from "@/lib/api";
import { placeBefore, WRITES } from "@/lib/focus";
import { reported, useAppStore } from "@/lib/store";
import type { NoteTemplate } from "@/lib/types";
import { useExclusive } from "@/lib/useExclusive";
import { useHandOver } from "@/lib/useHandOver";
import { templateInput } from "./forms";
import { EmptyListCard, HeadLine, InputField, LIST_ROW, RowButtons, rowMotion } from "./parts";

function TemplateRow({
  template,
  index,
  onDelete,
}: {
  template: NoteTemplate;
  index: number;
  onDelete: () => Promise<void>;
}) {
  // The row stays until the list is read again: a second press meanwhile sends nothing.
  const deletion = useExclusive();
  const textId = useId();
  return (
    <GlassCard data-testid="template-row" className="flex items-center gap-3 px-4 py-3" {...rowMotion(index, 6, 0.03)}>
      <FileText size={13} className="shrink-0 text-text-muted" />
      <div className="min-w-0 flex-1">
        <p id={textId} className="truncate text-sm text-text-primary">
          {template.content}
        </p>
        {template.shortcode != null && template.shortcode !== "" && (
          <p className="font-mono text-[10px] text-text-muted">/{template.shortcode}</p>
        )}
      </div>
      <RowButtons onDelete={() => void deletion.run(onDelete)} deleteWrites size={13} describedBy={textId} />
    </GlassCard>
  );
}

export function TemplatesTab() {
  const templates = useAppStore((s) => s.templates);
  const reloadTemplates = useAppStore((s) => s.reloadTemplates);
  const [formOpen, setFormOpen] = useState(false);
  const [text, setText] = useState("");
  const [shortcode, setShortcode] = useState("");
  const adding = useExclusive();
  const list = useRef<HTMLDivElement>(null);
  const focus = useHandOver();

  // A second Add or Enter while one runs, or in the form as it folds away, is ignored: no template is added twice.
  function add() {
    if (text.trim() === "") return Promise.resolve();
    return adding.run(async () => {
      try {
        await reported(api.createTemplate(templateInput(text, shortcode)));
      } catch {
        return; // the form stays open with its texts
      }
      await reloadTemplates().catch(() => {});
      setText("");
      setShortcode("");
      setFormOpen(false);
    });
  }

  // The row goes once the list is read again: the focus moves on as from a deleted client.
  const remove = (id: number) => {
    focus.take({ items: LIST_ROW, heading: placeBefore(list.current) });
    return reported(api.deleteTemplate(id))
      .then(() => reloadTemplates())
      .catch(() => {});
  };

  return (
    <div>
      <HeadLine title="Note Templates" action="Add Template" tone="neutral" onAdd={() => setFormOpen((o) => !o)} />
      <AnimatePresence initial={false}>
        {formOpen && (
          <InertOnExit
            key="template-form"
            initial={{ height: 0, opacity: 0 }}
            animate={{ height: "auto", opacity: 1 }}
            exit={{ height: 0, opacity: 0 }}
            className="overflow-hidden"
          >
            <GlassCard className="mb-3 space-y-3">
              <InputField
                label="Template text *"
                autoFocus
                value={text}
                onChange={setText}
                onKeyDown={(e) => {
                  if (e.key === "Enter") void add();
                }}
                placeholder="Documentation update"
              />
              <InputField label="Shortcode (optional)" value={shortcode} onChange={setShortcode} placeholder="doc" />
              <div className="flex justify-end gap-2">
                <button
                  type="button"
                  onClick={() => setFormOpen(false)}
                  className="rounded-btn px-4 py-2 text-sm text-text-secondary transition-colors hover:bg-white/5 hover:text-text-primary"
                >
                  Cancel
                </button>
                <button
                  type="button"
                  {...WRITES}
                  disabled={text.trim() === ""}
                  onClick={() => void add()}
                  className="rounded-btn bg-teal px-4 py-2 text-sm font-semibold text-bg transition-colors hover:bg-teal-dark disabled:opacity-50"
                >
                  Add
                </button>
              </div>
            </GlassCard>
          </InertOnExit>
        )}
      </AnimatePresence>
      <div ref={list} data-record-list className="space-y-2">
        {templates.length === 0
          ? !formOpen && (
              <EmptyListCard>No templates — add common phrases like &quot;Documentation update&quot;</EmptyListCard>
            )
          : templates.map((t, i) => (
              <TemplateRow key={t.id} template={t} index={i} onDelete={() => remove(t.id)} />
            ))}
      </div>
    </div>
  );
}
