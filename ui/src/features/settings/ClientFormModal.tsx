"use client";

import { Modal } from "@/components/Modal";
import type { Client } from "@/lib/types";
import { CLIENT_COLOR_NAMES, CLIENT_COLORS, cn, decimalField } from "@/lib/utils";
import { WEEKLY_TARGET_FIELD, type ClientFormValues } from "./forms";
import { FormButtons, InputField } from "./parts";
import type { RecordForm } from "./useRecordForm";

const PICKER_DEFAULT = "#2dd4bf";

export function ClientFormModal({ form }: { form: RecordForm<Client, ClientFormValues> }) {
  const { values, setValues, editing } = form;
  const set = (field: keyof ClientFormValues) => (value: string) => setValues({ ...values, [field]: value });
  const color = values.color;

  return (
    <Modal open={form.open} onClose={form.close} title={editing ? `Edit ${editing.name}` : "New Client"}>
      <div className="space-y-4">
        <InputField label="Name *" value={values.name} onChange={set("name")} placeholder="Acme Corp" />
        <InputField
          label="Nicknames (comma-separated)"
          value={values.nicknames_raw}
          onChange={set("nicknames_raw")}
          placeholder="Acme, ACME Inc"
        />
        <InputField
          label="Weekly Target (hours)"
          {...decimalField(WEEKLY_TARGET_FIELD, values.weekly_target, set("weekly_target"))}
          onChange={set("weekly_target")}
          placeholder="20"
        />
        <InputField
          label="Email Domain (for Outlook matching)"
          value={values.domain_match}
          onChange={set("domain_match")}
          placeholder="acme.com"
        />
        <InputField
          label="Salesforce URL"
          type="url"
          value={values.sf_url}
          onChange={set("sf_url")}
          placeholder="https://..."
        />
        <div>
          <span className="mb-1 block text-xs text-text-secondary">Accent Color</span>
          <div className="flex items-center gap-2">
            <input
              type="color"
              aria-label="Accent Color"
              value={color || PICKER_DEFAULT}
              onChange={(e) => set("color")(e.target.value)}
              className="h-9 w-9 shrink-0 cursor-pointer rounded-lg border border-border bg-transparent"
            />
            {CLIENT_COLORS.map((c) => (
              <button
                key={c}
                type="button"
                aria-label={CLIENT_COLOR_NAMES[c]}
                aria-pressed={color.toLowerCase() === c}
                onClick={() => set("color")(c)}
                className={cn("h-5 w-5 rounded-full", color.toLowerCase() === c && "ring-2 ring-white")}
                style={{ backgroundColor: c }}
              />
            ))}
            {color !== "" && (
              <button
                type="button"
                onClick={() => set("color")("")}
                className="text-xs text-text-muted transition-colors hover:text-text-secondary"
              >
                reset
              </button>
            )}
          </div>
        </div>
        <FormButtons tone="teal" form={form} />
      </div>
    </Modal>
  );
}
