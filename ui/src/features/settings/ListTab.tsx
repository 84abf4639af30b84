"use client";

import type { ReactNode } from "react";
import { ConfirmDialog } from "@/components/ConfirmDialog";
import { EmptyListCard, HeadLine } from "./parts";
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
  return (
    <div>
      <HeadLine {...head} onAdd={onAdd} />
      <div className="space-y-2">
        {records.length === 0 ? (
          <EmptyListCard>{empty}</EmptyListCard>
        ) : (
          records.map((r, i) =>
            row(r, i, { onEdit: () => onEdit(r), onDelete: () => deletion.ask({ id: r.id, name: r.name }) }),
          )
        )}
      </div>
      {children}
      <ConfirmDialog
        open={deletion.open}
        message={question(deletion.name)}
        onConfirm={deletion.confirm}
        onCancel={deletion.cancel}
      />
    </div>
  );
}
