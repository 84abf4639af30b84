"use client";

import { X } from "lucide-react";
import { useAppStore } from "@/lib/store";
import { cn } from "@/lib/utils";
import { clientColor, isFiltering, tint, type Filters } from "./week";

const chip = "flex items-center gap-1.5 rounded-full border px-2.5 py-0.5 text-[11px] transition-colors";
const chipOff = "border-transparent bg-white/4 text-text-secondary";

export interface FilterBarProps {
  filters: Filters;
  onToggleClient: (id: number) => void;
  onTogglePreset: (id: number) => void;
  onClear: () => void;
}

/** Chips that narrow the day cards to some clients and presets. */
export function FilterBar({ filters, onToggleClient, onTogglePreset, onClear }: FilterBarProps) {
  const clients = useAppStore((s) => s.clients);
  const presets = useAppStore((s) => s.presets);
  if (clients.length === 0 && presets.length === 0) return null;

  return (
    <div data-testid="filter-bar" className="flex flex-wrap items-center gap-2 border-b border-border px-6 py-2">
      <span className="text-[11px] text-text-muted">Filter:</span>
      {clients.map((c) => {
        const on = filters.clients.has(c.id);
        const color = clientColor(c);
        return (
          <button
            key={`c${c.id}`}
            type="button"
            aria-pressed={on}
            onClick={() => onToggleClient(c.id)}
            className={cn(chip, !on && chipOff)}
            style={on ? { borderColor: color, backgroundColor: tint(color, "20"), color } : undefined}
          >
            <span className="h-1.5 w-1.5 rounded-full" style={{ backgroundColor: color }} />
            {c.name}
          </button>
        );
      })}
      {clients.length > 0 && presets.length > 0 && <span className="text-[11px] text-text-muted">|</span>}
      {presets.map((p) => {
        const on = filters.presets.has(p.id);
        return (
          <button
            key={`p${p.id}`}
            type="button"
            aria-pressed={on}
            onClick={() => onTogglePreset(p.id)}
            className={cn(chip, on ? "border-indigo bg-indigo/15 text-[#a5b4fc]" : chipOff)}
          >
            <span className="h-1.5 w-1.5 rounded-full bg-indigo/60" />
            {p.name}
          </button>
        );
      })}
      {isFiltering(filters) && (
        <button
          type="button"
          onClick={onClear}
          className="flex items-center gap-1 text-[11px] text-text-muted hover:text-text-primary"
        >
          <X size={10} />
          clear
        </button>
      )}
    </div>
  );
}

export default FilterBar;
