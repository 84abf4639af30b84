"use client";

import { useRef, type ReactNode } from "react";
import { ConfirmDialog } from "@/components/ConfirmDialog";
import { placeBefore } from "@/lib/focus";
import { useHandOver } from "@/lib/useHandOver";
import { EmptyListCard, HeadLine, LIST_ROW } from "./parts";
import type { Deletion } from "./useRecordForm";

export interface RowActions {
  onEdit: () => void;
  onDelete: () => void;
}

/**
 * A list tab of records with a form window: its head line, one row per record
 * (or the empty card), the form and the question before a deletion.
 */
export function ListTab<R extends { id: number; name: string }>({
  head,
  records,
  empty,
  onAdd,
  onEdit,
  deletion,
  question,
  row,
  children,
}: {
  head: Omit<Parameters<typeof HeadLine>[0], "onAdd">;
  records: R[];
  empty: ReactNode;
  onAdd: () => void;
  onEdit: (record: R) => void;
  deletion: Deletion;
  question: (name: string) => string;
  row: (record: R, index: number, actions: RowActions) => ReactNode;
  children: ReactNode;
}) {
  const list = useRef<HTMLDivElement>(null);
  // The row goes with its deletion: the focus goes back to the waste bin that asked, else to the next
  // row's, else the one before, else to the control before the list.
  const focus = useHandOver();
  const asker = useRef<Element | null>(null);
  const ask = (record: R) => {
    asker.current = document.activeElement;
    deletion.ask({ id: record.id, name: record.name });
  };
  const confirm = () => {
    focus.take({ from: asker.current, items: LIST_ROW, heading: placeBefore(list.current) });
    void deletion.confirm();
  };

  return (
    <div>
      <HeadLine {...head} onAdd={onAdd} />
      <div ref={list} data-record-list className="space-y-2">
        {records.length === 0 ? (
          <EmptyListCard>{empty}</EmptyListCard>
        ) : (
          records.map((r, i) =>
            row(r, i, { onEdit: () => onEdit(r), onDelete: () => ask(r) }),
          )
        )}
      </div>
      {children}
      <ConfirmDialog
        open={deletion.open}
        message={question(deletion.name)}
        onConfirm={confirm}
        onCancel={deletion.cancel}
      />
    </div>
  );
}
