import { readDecimal, type DecimalRange } from "@/lib/utils";
import type { Client, ClientInput, InternalPreset, InternalPresetInput, NoteTemplateInput } from "@/lib/types";

// How each number field of the forms reads its text, for its arrow keys and its save alike.
/** A weekly target is its leading number ("12h" is 12), 0 when it has none. */
export const WEEKLY_TARGET_FIELD: DecimalRange = { min: 0, step: 0.5, leading: true };
/** A preset's duration is the whole text, 1 when that is no number or 0. */
export const DURATION_FIELD: DecimalRange = { min: 0.25, step: 0.25 };

/** A text that is empty after trimming is stored as no value. */
function trimmedOrNull(text: string): string | null {
  const t = text.trim();
  return t === "" ? null : t;
}

export interface ClientFormValues {
  name: string;
  nicknames_raw: string;
  weekly_target: string;
  sf_url: string;
  domain_match: string;
  color: string;
}

export const EMPTY_CLIENT_FORM: ClientFormValues = {
  name: "",
  nicknames_raw: "",
  weekly_target: "",
  sf_url: "",
  domain_match: "",
  color: "",
};

export function clientFormValues(c: Client): ClientFormValues {
  return {
    name: c.name,
    nicknames_raw: c.nicknames.join(", "),
    weekly_target: String(c.weekly_target),
    sf_url: c.sf_url ?? "",
    domain_match: c.domain_match ?? "",
    color: c.color ?? "",
  };
}

export function clientInput(v: ClientFormValues): ClientInput {
  return {
    name: v.name.trim(),
    nicknames: v.nicknames_raw
      .split(",")
      .map((n) => n.trim())
      .filter((n) => n !== ""),
    weekly_target: readDecimal(v.weekly_target, WEEKLY_TARGET_FIELD) || 0,
    sf_url: trimmedOrNull(v.sf_url),
    domain_match: trimmedOrNull(v.domain_match),
    color: v.color === "" ? null : v.color,
  };
}

export interface PresetFormValues {
  name: string;
  default_duration: string;
  default_note: string;
  auto_submit: boolean;
}

export const EMPTY_PRESET_FORM: PresetFormValues = {
  name: "",
  default_duration: "1",
  default_note: "",
  auto_submit: false,
};

export function presetFormValues(p: InternalPreset): PresetFormValues {
  return {
    name: p.name,
    default_duration: String(p.default_duration),
    default_note: p.default_note ?? "",
    auto_submit: p.auto_submit,
  };
}

export function presetInput(v: PresetFormValues): InternalPresetInput {
  return {
    name: v.name.trim(),
    // No number, or 0, means the usual hour.
    default_duration: readDecimal(v.default_duration, DURATION_FIELD) || 1,
    default_note: v.default_note,
    auto_submit: v.auto_submit,
  };
}

export function templateInput(content: string, shortcode: string): NoteTemplateInput {
  return { content: content.trim(), shortcode: trimmedOrNull(shortcode) };
}
