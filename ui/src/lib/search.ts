import Fuse, { type IFuseOptions } from "fuse.js";
import type { Client, InternalPreset } from "./types";

export interface SearchResult {
  type: "client" | "preset";
  id: number;
  label: string;
  sublabel?: string;
  auto_submit?: boolean;
  default_duration?: number;
}

export interface ScoredResult extends SearchResult {
  score: number;
}

const OPTIONS = {
  threshold: 0.35,
  includeScore: true,
  minMatchCharLength: 1,
} satisfies IFuseOptions<unknown>;

// One pair of indexes per document, rebuilt by the store when a list changes.
let clientIndex: Fuse<Client> | null = null;
let presetIndex: Fuse<InternalPreset> | null = null;

export function buildSearchIndex(clients: Client[], presets: InternalPreset[]): void {
  clientIndex = new Fuse(clients, {
    ...OPTIONS,
    keys: [
      { name: "name", weight: 1 },
      { name: "nicknames", weight: 1 },
    ],
  });
  presetIndex = new Fuse(presets, { ...OPTIONS, keys: ["name"] });
}

/** Forget both indexes (a fresh document has none). */
export function clearSearchIndex(): void {
  clientIndex = null;
  presetIndex = null;
}

function clientResult(c: Client, score: number): ScoredResult {
  const r: ScoredResult = { type: "client", id: c.id, label: c.name, score };
  if (c.nicknames && c.nicknames.length > 0) r.sublabel = "aka " + c.nicknames.join(", ");
  return r;
}

function presetResult(p: InternalPreset, score: number): ScoredResult {
  return {
    type: "preset",
    id: p.id,
    label: p.name,
    sublabel: `${p.default_duration}h preset`,
    auto_submit: p.auto_submit,
    default_duration: p.default_duration,
    score,
  };
}

/** Clients and presets merged, best first, each with its score. */
export function searchScored(query: string, limit = 8): ScoredResult[] {
  if (query.trim() === "") return [];
  const clients = (clientIndex?.search(query, { limit }) ?? []).map((r) =>
    clientResult(r.item, r.score ?? 0),
  );
  const presets = (presetIndex?.search(query, { limit }) ?? []).map((r) =>
    presetResult(r.item, r.score ?? 0),
  );
  // Array.prototype.sort is stable: on ties clients stay ahead, each group in order.
  return [...clients, ...presets].sort((a, b) => a.score - b.score).slice(0, limit);
}

export function search(query: string, limit = 8): SearchResult[] {
  return searchScored(query, limit).map(({ score: _score, ...rest }) => rest);
}
