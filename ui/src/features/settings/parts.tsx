"use client";

import { motion } from "framer-motion";
import { Pencil, Plus, Trash2 } from "lucide-react";
import { useId, type InputHTMLAttributes, type ReactNode } from "react";
import { GlassCard } from "@/components/GlassCard";
import { WRITES } from "@/lib/focus";
import { cn } from "@/lib/utils";

export function SectionHeading({ children, className }: { children: ReactNode; className?: string }) {
  return (
    <h2 className={cn("text-xs font-semibold uppercase tracking-wider text-text-secondary", className)}>{children}</h2>
  );
}

const ADD_TONES = {
  teal: "border border-teal/30 bg-teal/10 text-teal",
  indigo: "border border-indigo/30 bg-indigo/10 text-indigo",
  neutral: "bg-white/5 text-text-secondary",
} as const;

/** A tab's head line: its heading and, at the right, its add button. */
export function HeadLine({ title, action, tone, onAdd }: {
  title: string;
  action: string;
  tone: keyof typeof ADD_TONES;
  onAdd: () => void;
}) {
  return (
    <div className="mb-4 flex items-center justify-between">
      <SectionHeading>{title}</SectionHeading>
      <motion.button
        type="button"
        whileHover={{ scale: 1.04 }}
        whileTap={{ scale: 0.96 }}
        onClick={onAdd}
        className={cn("flex items-center gap-1.5 rounded-btn px-3 py-1.5 text-xs font-medium", ADD_TONES[tone])}
      >
        <Plus size={14} />
        {action}
      </motion.button>
    </div>
  );
}

/** The rows of a list tab: the items a deletion hands the focus over between. */
export const LIST_ROW = "[data-record-list] > *";

/**
 * The pen and waste-bin buttons of a row, described by the row's name (describedBy: the id of the element
 * that shows it); `deleteWrites` when the bin deletes at once, without a question.
 */
export function RowButtons({
  onEdit,
  onDelete,
  deleteWrites = false,
  size = 14,
  describedBy,
}: {
  onEdit?: () => void;
  onDelete: () => void;
  deleteWrites?: boolean;
  size?: number;
  describedBy: string;
}) {
  return (
    <div className="flex shrink-0 items-center gap-2">
      {onEdit && (
        <button
          type="button"
          aria-label="Edit"
          aria-describedby={describedBy}
          onClick={onEdit}
          className="text-text-muted transition-colors hover:text-teal"
        >
          <Pencil size={size} />
        </button>
      )}
      <button
        type="button"
        aria-label="Delete"
        aria-describedby={describedBy}
        {...(deleteWrites ? WRITES : {})}
        onClick={onDelete}
        className="text-text-muted transition-colors hover:text-red-400"
      >
        <Trash2 size={size} />
      </button>
    </div>
  );
}

type InputProps = Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange" | "className">;

/** A labelled field in the page's field style, holding a text value. */
export function InputField({ label, value, onChange, className, ...input }: InputProps & {
  label: string;
  value: string;
  onChange: (value: string) => void;
  className?: string;
}) {
  // The label stands beside the field, not around it: wrapped, the field's name took in its placeholder or value.
  const id = useId();
  return (
    <div className={className}>
      <label htmlFor={id} className="mb-1 block text-xs text-text-secondary">
        {label}
      </label>
      <input id={id} className="input" type="text" value={value} onChange={(e) => onChange(e.target.value)} {...input} />
    </div>
  );
}

const SAVE_TONES = {
  teal: "bg-teal text-bg hover:bg-teal-dark",
  indigo: "bg-indigo text-white hover:bg-indigo-dark",
} as const;

/** "Cancel" and "Save" at the bottom right of a form window. */
export function FormButtons({ tone, form }: {
  tone: keyof typeof SAVE_TONES;
  form: { saving: boolean; canSave: boolean; close: () => void; save: () => void };
}) {
  return (
    <div className="flex justify-end gap-2 pt-2">
      <button
        type="button"
        onClick={form.close}
        className="rounded-btn px-4 py-2 text-sm text-text-secondary transition-colors hover:bg-white/5 hover:text-text-primary"
      >
        Cancel
      </button>
      <motion.button
        type="button"
        {...WRITES}
        whileHover={{ scale: 1.02 }}
        whileTap={{ scale: 0.98 }}
        disabled={!form.canSave || form.saving}
        onClick={form.save}
        className={cn(
          "rounded-btn px-4 py-2 text-sm font-semibold transition-colors disabled:opacity-50",
          SAVE_TONES[tone],
        )}
      >
        {form.saving ? "Saving…" : "Save"}
      </motion.button>
    </div>
  );
}

/** The card a list shows while it is empty. */
export function EmptyListCard({ children }: { children: ReactNode }) {
  return <GlassCard className="p-6 text-center text-sm text-text-muted">{children}</GlassCard>;
}

/** How a list row enters: rising from below, one row after another. */
export function rowMotion(index: number, rise: number, stagger: number) {
  return {
    initial: { opacity: 0, y: rise },
    animate: { opacity: 1, y: 0 },
    transition: { delay: index * stagger },
  };
}
