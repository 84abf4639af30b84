import type { NoteTemplate } from "@/lib/types";

const dropSlash = (s: string) => (s.startsWith("/") ? s.slice(1) : s);
const shortcodeOf = (t: NoteTemplate) => (t.shortcode ? t.shortcode.toLowerCase() : null);

/** Notes that are a template's shortcode (/mtg, MTG, " mtg ") become its content; anything else stays as typed. */
export function expandShortcode(notes: string, templates: NoteTemplate[]): string {
  const key = dropSlash(notes.trim().toLowerCase());
  if (key === "") return notes;
  const hit = templates.find((t) => shortcodeOf(t) === key);
  return hit ? hit.content : notes;
}

/**
 * The search entry's template list: content containing the notes as typed (a
 * leading "/" kept, so "/mt" finds shortcodes only), or a shortcode beginning
 * with the notes less one leading "/".
 */
export function entryTemplateSuggestions(notes: string, templates: NoteTemplate[]): NoteTemplate[] {
  if (notes.trim() === "") return [];
  const q = notes.toLowerCase();
  const code = dropSlash(q);
  return templates
    .filter((t) => t.content.toLowerCase().includes(q) || (shortcodeOf(t)?.startsWith(code) ?? false))
    .slice(0, 5);
}

/** The quick-log panel's template list: content or shortcode, both against the notes less one leading "/". */
export function panelTemplateSuggestions(notes: string, templates: NoteTemplate[]): NoteTemplate[] {
  if (notes.trim() === "") return [];
  const q = dropSlash(notes.toLowerCase());
  return templates
    .filter((t) => t.content.toLowerCase().includes(q) || (shortcodeOf(t)?.startsWith(q) ?? false))
    .slice(0, 4);
}
