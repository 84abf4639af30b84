"use client";

import { Zap } from "lucide-react";
import { useId } from "react";
import { GlassCard } from "@/components/GlassCard";
import { api } from "@/lib/api";
import { useAppStore } from "@/lib/store";
import type { InternalPreset } from "@/lib/types";
import { EMPTY_PRESET_FORM, presetFormValues, presetInput, type PresetFormValues } from "./forms";
import { ListTab, type RowActions } from "./ListTab";
import { RowButtons, rowMotion } from "./parts";
import { PresetFormModal } from "./PresetFormModal";
import { usePendingDelete, useRecordForm, withWeek } from "./useRecordForm";

function PresetRow({ preset, index, onEdit, onDelete }: { preset: InternalPreset; index: number } & RowActions) {
  const note = preset.default_note ?? "";
  const nameId = useId();
  return (
    <GlassCard data-testid="preset-row" className="flex items-center gap-3 px-4 py-3" {...rowMotion(index, 8, 0.04)}>
      <Zap size={14} className="shrink-0 text-indigo" />
      <div className="min-w-0 flex-1">
        <p id={nameId} className="truncate text-sm font-semibold text-text-primary" title={preset.name}>
          {preset.name}
        </p>
        <p className="flex items-center gap-3 text-xs text-text-muted">
          <span className="shrink-0">{preset.default_duration}h default</span>
          {note !== "" && (
            <span title={note} className="max-w-[200px] truncate text-text-muted/60">
              &quot;{note}&quot;
            </span>
          )}
          {preset.auto_submit && (
            <span className="rounded-full bg-indigo/10 px-1.5 py-0.5 text-[10px] font-medium text-indigo">
              Auto-submit
            </span>
          )}
        </p>
      </div>
      <RowButtons onEdit={onEdit} onDelete={onDelete} describedBy={nameId} />
    </GlassCard>
  );
}

export function PresetsTab() {
  const presets = useAppStore((s) => s.presets);
  const reloadPresets = useAppStore((s) => s.reloadPresets);
  const reload = () => withWeek(reloadPresets);
  const form = useRecordForm<InternalPreset, PresetFormValues>({
    empty: EMPTY_PRESET_FORM,
    valuesOf: presetFormValues,
    canSave: (v) => v.name.trim() !== "",
    write: (editing, v) => (editing ? api.updatePreset(editing.id, presetInput(v)) : api.createPreset(presetInput(v))),
    reload,
  });
  const deletion = usePendingDelete(api.deletePreset, reload);

  return (
    <ListTab
      head={{ title: "Internal Presets", action: "Add Preset", tone: "indigo" }}
      records={presets}
      empty={<>No presets — add recurring meetings like &quot;1 on 1 with Boss&quot;</>}
      onAdd={form.openNew}
      onEdit={form.openEdit}
      deletion={deletion}
      question={(name) => `Delete preset "${name}"?`}
      row={(p, i, actions) => <PresetRow key={p.id} preset={p} index={i} {...actions} />}
    >
      <PresetFormModal form={form} />
    </ListTab>
  );
}
