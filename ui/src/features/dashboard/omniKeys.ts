import { isTabKey } from "@/lib/focus";

export type OmniStep = "search" | "hours" | "notes";

export type OmniKeyAction =
  | "next-result"
  | "prev-result"
  | "down"
  | "up"
  | "choose"
  | "close-list"
  | "to-notes"
  | "to-search"
  | "to-hours"
  | "reset"
  | "next-template"
  | "prev-template"
  | "take-template"
  | "close-templates"
  | "log";

export interface OmniKey {
  key: string;
  code?: string;
  shiftKey?: boolean;
}

export interface OmniKeyContext {
  listShown: boolean;
  results: number;
  suggestions: number;
  suggestionHighlight: number;
}

/** What a key does in each step of the search entry; null leaves the key to the field. */
export function omniKeyAction(step: OmniStep, e: OmniKey, ctx: OmniKeyContext): OmniKeyAction | null {
  const shift = !!e.shiftKey;
  if (step === "search") {
    if (isTabKey(e)) {
      if (!ctx.listShown || ctx.results === 0) return null;
      return shift ? "prev-result" : "next-result";
    }
    if (e.key === "ArrowDown") return "down";
    if (e.key === "ArrowUp") return "up";
    if (e.key === "Enter") return ctx.results > 0 ? "choose" : null;
    if (e.key === "Escape") return "close-list";
    return null;
  }
  if (step === "hours") {
    if (isTabKey(e)) return shift ? "to-search" : "to-notes";
    if (e.key === "Enter") return "to-notes";
    if (e.key === "Escape") return "reset";
    return null;
  }
  const open = ctx.suggestions > 0;
  if (isTabKey(e)) {
    if (open) return shift ? "prev-template" : "next-template";
    return shift ? "to-hours" : null;
  }
  if (e.key === "Enter") {
    if (shift) return null;
    return open && ctx.suggestionHighlight >= 0 ? "take-template" : "log";
  }
  if (e.key === "Escape") return open ? "close-templates" : "reset";
  return null;
}
