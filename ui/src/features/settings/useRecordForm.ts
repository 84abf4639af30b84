"use client";

import { useRef, useState } from "react";
import { reported, useAppStore } from "@/lib/store";
import { useExclusive } from "@/lib/useExclusive";

export interface RecordFormOptions<R, V> {
  empty: V;
  valuesOf: (record: R) => V;
  canSave: (values: V) => boolean;
  /** Creates or updates the record; a rejection keeps the form open. */
  write: (editing: R | null, values: V) => Promise<unknown>;
  /** Reads the list again after a saved write of these values over the record edited (none: a new one). */
  reload: (editing: R | null, values: V) => Promise<void>;
}

/**
 * A list whose names the week's rows show as the week was read (clients, presets): after a change the shown
 * week is read with it, so that the Dashboard shows the change at once. A failed re-read of the week
 * leaves the list's own reading to answer.
 */
export function withWeek(reload: () => Promise<void>): Promise<void> {
  const week = useAppStore
    .getState()
    .refreshWeek()
    .catch(() => {});
  return Promise.all([reload(), week]).then(() => {});
}

/**
 * The form window of a list tab: new or edited record, its values and one save
 * at a time. A save that the host accepted closes the window even when the list
 * cannot be read again; a second Save while one runs is ignored.
 */
export function useRecordForm<R, V>({ empty, valuesOf, canSave, write, reload }: RecordFormOptions<R, V>) {
  const [open, setOpen] = useState(false);
  const [editing, setEditing] = useState<R | null>(null);
  const [values, setValues] = useState<V>(empty);
  const [saving, setSaving] = useState(false);
  const writes = useExclusive();
  // Each opening is its own form: a save that ends after a reopen leaves the new one open.
  const opening = useRef(0);

  function openNew() {
    opening.current++;
    setEditing(null);
    setValues(empty);
    setOpen(true);
  }

  function openEdit(record: R) {
    opening.current++;
    setEditing(record);
    setValues(valuesOf(record));
    setOpen(true);
  }

  function save() {
    if (!canSave(values)) return Promise.resolve();
    return writes.run(async () => {
      setSaving(true);
      const mine = opening.current;
      try {
        await reported(write(editing, values));
        await reload(editing, values).catch(() => {});
        if (opening.current === mine) setOpen(false);
      } catch {
        // The window stays open with its values; Save can be pressed again once the toast said why.
      } finally {
        setSaving(false);
      }
    });
  }

  return {
    open,
    editing,
    values,
    setValues,
    saving,
    canSave: canSave(values),
    openNew,
    openEdit,
    close: () => setOpen(false),
    save,
  };
}

export type RecordForm<R, V> = ReturnType<typeof useRecordForm<R, V>>;

export interface PendingDeletion {
  id: number;
  name: string;
}

/**
 * The record awaiting a confirmed deletion. A refused deletion keeps the dialog
 * open; an accepted one closes it, then the list is read again. The record stays
 * known while the dialog closes, so its question does not change on the way out.
 */
export function usePendingDelete(remove: (id: number) => Promise<unknown>, reload: () => Promise<void>) {
  const [target, setTarget] = useState<PendingDeletion | null>(null);
  const [open, setOpen] = useState(false);
  const writes = useExclusive();

  function ask(record: PendingDeletion) {
    setTarget(record);
    setOpen(true);
  }

  // The dialog stays open while the host deletes: a second "Delete" then sends nothing.
  // Whether this press deleted the record and the list was read again.
  function confirm(): Promise<boolean> {
    if (!open || !target) return Promise.resolve(false);
    const { id } = target;
    let deleted = false;
    return writes
      .run(async () => {
        try {
          await reported(remove(id));
        } catch {
          return;
        }
        setOpen(false);
        await reload().catch(() => {});
        deleted = true;
      })
      .then(() => deleted);
  }

  return { open, name: target?.name ?? "", ask, cancel: () => setOpen(false), confirm };
}

export type Deletion = ReturnType<typeof usePendingDelete>;
