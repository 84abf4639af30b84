"use client";

import { useId } from "react";
import { Modal } from "@/components/Modal";
import type { InternalPreset } from "@/lib/types";
import { decimalField } from "@/lib/utils";
import { DURATION_FIELD, type PresetFormValues } from "./forms";
import { FormButtons, InputField } from "./parts";
import type { RecordForm } from "./useRecordForm";

export function PresetFormModal({ form }: { form: RecordForm<InternalPreset, PresetFormValues> }) {
  const { values, setValues, editing } = form;
  const set = (field: "name" | "default_duration" | "default_note") => (value: string) =>
    setValues({ ...values, [field]: value });
  const autoId = useId();

  return (
    <Modal open={form.open} onClose={form.close} size="sm" title={editing ? `Edit ${editing.name}` : "New Preset"}>
      <div className="space-y-4">
        <InputField label="Name *" value={values.name} onChange={set("name")} placeholder="1 on 1 with Boss" />
        <InputField
          label="Default Duration (hours)"
          {...decimalField(DURATION_FIELD, values.default_duration, set("default_duration"))}
          onChange={set("default_duration")}
          placeholder="1"
        />
        <InputField
          label="Default Note"
          value={values.default_note}
          onChange={set("default_note")}
          placeholder="e.g. Weekly sync, Sprint planning…"
        />
        <label className="flex cursor-pointer items-start gap-3">
          <input
            type="checkbox"
            aria-labelledby={`${autoId}-label`}
            aria-describedby={`${autoId}-line`}
            checked={values.auto_submit}
            onChange={(e) => setValues({ ...values, auto_submit: e.target.checked })}
            className="mt-0.5 accent-indigo"
          />
          <span>
            <span id={`${autoId}-label`} className="block text-sm text-text-primary">
              Auto-submit on Enter
            </span>
            <span id={`${autoId}-line`} className="block text-xs text-text-muted">
              Log immediately when selected in OmniSearch
            </span>
          </span>
        </label>
        <FormButtons tone="indigo" form={form} />
      </div>
    </Modal>
  );
}
