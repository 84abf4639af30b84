"use client";

import { X } from "lucide-react";
import { type CSSProperties, type MouseEvent, type ReactNode, useLayoutEffect, useRef, useState } from "react";
import { placeBefore } from "@/lib/focus";
import { useAppStore } from "@/lib/store";
import { useHandOver } from "@/lib/useHandOver";
import { cn } from "@/lib/utils";
import { chipsShown } from "./chipCut";
import { clientColor, isFiltering, tint, type Filters } from "./week";

// A long name is cut inside its chip, which keeps the chip on one line.
const chip =
  "flex max-w-[16rem] shrink-0 items-center gap-1.5 whitespace-nowrap rounded-full border px-2.5 py-0.5 text-[11px] transition-colors";
const chipOff = "border-transparent bg-white/4 text-text-secondary";
const barButton = "flex shrink-0 items-center gap-1 whitespace-nowrap text-[11px] text-text-muted hover:text-text-primary";
// A chip past the cut keeps its width, to be measured, but takes no room and is not seen.
const cutAway = "invisible absolute left-0 top-0";
const GAP_PX = 8;

/**
 * How many chips fit the closed bar, the chosen ones past them kept in sight: the row's parts measured as
 * drawn; all while the row has no width.
 */
function measureShown(row: HTMLElement): number | null {
  const line = row.getBoundingClientRect().width;
  if (line <= 0) return null;
  const width = (selector: string) => {
    const el = row.querySelector(selector);
    return el ? el.getBoundingClientRect().width : 0;
  };
  const parts = [...row.querySelectorAll("[data-bar-item]")];
  const items = parts.map((el) => el.getBoundingClientRect().width);
  return chipsShown({
    line,
    gap: GAP_PX,
    lead: width("[data-bar-lead]"),
    items,
    pinned: parts.map((el) => el.getAttribute("aria-pressed") === "true"),
    more: width("[data-bar-more-probe]"),
    clear: width("[data-bar-clear]"),
  });
}

interface ChipProps {
  name: string;
  on: boolean;
  /** Past the cut: measured, not seen, not reached by Tab. */
  hidden: boolean;
  onClick: () => void;
  onClass: string;
  style?: CSSProperties;
  dot: ReactNode;
}

/** One client's or preset's chip; a long name is cut inside it, whole in its title. */
function Chip({ name, on, hidden, onClick, onClass, style, dot }: ChipProps) {
  return (
    <button
      type="button"
      data-bar-item
      aria-pressed={on}
      aria-hidden={hidden || undefined}
      tabIndex={hidden ? -1 : undefined}
      title={name}
      onClick={onClick}
      className={cn(chip, on ? onClass : chipOff, hidden && cutAway)}
      style={style}
    >
      {dot}
      <span className="truncate">{name}</span>
    </button>
  );
}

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
  const filtering = isFiltering(filters);
  const rowRef = useRef<HTMLDivElement>(null);
  const focus = useHandOver();
  const [open, setOpen] = useState(false);
  const [lineWidth, setLineWidth] = useState(0);
  const [shown, setShown] = useState(Infinity);

  const hasBar = clients.length > 0 || presets.length > 0;
  useLayoutEffect(() => {
    const row = rowRef.current;
    if (!row || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setLineWidth(row.getBoundingClientRect().width));
    observer.observe(row);
    return () => observer.disconnect();
  }, [hasBar]);

  // Before paint: the chips past the cut are never drawn for a frame.
  useLayoutEffect(() => {
    const row = rowRef.current;
    if (!row || open) return;
    setShown(measureShown(row) ?? Infinity);
  }, [clients, presets, filters, open, lineWidth]);

  if (!hasBar) return null;

  const divider = clients.length > 0 && presets.length > 0;
  const chosen = [
    ...clients.map((c) => filters.clients.has(c.id)),
    ...(divider ? [false] : []),
    ...presets.map((p) => filters.presets.has(p.id)),
  ];
  // Past the cut, only the chips not chosen give way: a chosen chip stays in sight.
  const givesWay = (i: number) => !open && i >= shown && !chosen[i];
  const dividerAt = divider ? clients.length : -1;
  const chipsHidden = chosen.filter((_, i) => givesWay(i) && i !== dividerAt).length;
  const cut = chipsHidden > 0;
  // The parts in order (chips and divider), each told whether it is past the cut.
  let at = 0;
  const past = () => cut && givesWay(at++);

  // "more" and "less" take each other's place and "clear" goes once pressed: the focus goes to the one
  // in its place, else to the control before it.
  const pressGone = (e: MouseEvent<HTMLButtonElement>, act: () => void, inPlace: string | null) => {
    focus.take({
      back: () => (inPlace ? (rowRef.current?.querySelector(inPlace) ?? null) : null),
      heading: placeBefore(e.currentTarget),
    });
    act();
  };

  return (
    <div data-testid="filter-bar" className="border-b border-border px-6 py-2">
      <div
        ref={rowRef}
        data-testid="filter-chips"
        className={cn("relative flex flex-wrap items-center", open && "max-h-[40vh] overflow-y-auto")}
        style={{ gap: GAP_PX }}
      >
        <span data-bar-lead className="shrink-0 text-[11px] text-text-muted">
          Filter:
        </span>
        {clients.map((c) => {
          const on = filters.clients.has(c.id);
          const color = clientColor(c);
          return (
            <Chip
              key={`c${c.id}`}
              name={c.name}
              on={on}
              hidden={past()}
              onClick={() => onToggleClient(c.id)}
              onClass=""
              style={on ? { borderColor: color, backgroundColor: tint(color, "20"), color } : undefined}
              dot={<span className="h-1.5 w-1.5 shrink-0 rounded-full" style={{ backgroundColor: color }} />}
            />
          );
        })}
        {divider && (
          <span data-bar-item className={cn("shrink-0 text-[11px] text-text-muted", past() && cutAway)}>
            |
          </span>
        )}
        {presets.map((p) => (
          <Chip
            key={`p${p.id}`}
            name={p.name}
            on={filters.presets.has(p.id)}
            hidden={past()}
            onClick={() => onTogglePreset(p.id)}
            onClass="border-indigo bg-indigo/15 text-[#a5b4fc]"
            dot={<span className="h-1.5 w-1.5 shrink-0 rounded-full bg-indigo/60" />}
          />
        ))}
        {cut && (
          <button
            type="button"
            data-testid="filter-more"
            onClick={(e) => pressGone(e, () => setOpen(true), "[data-bar-less]")}
            className={barButton}
          >
            +{chipsHidden} more
          </button>
        )}
        {open && (
          <button
            type="button"
            data-bar-less
            onClick={(e) => pressGone(e, () => setOpen(false), '[data-testid="filter-more"]')}
            className={barButton}
          >
            less
          </button>
        )}
        {filtering && (
          <button type="button" data-bar-clear onClick={(e) => pressGone(e, onClear, null)} className={barButton}>
            <X size={10} />
            clear
          </button>
        )}
        {/* As wide as the widest "+N more" can be. */}
        <span data-bar-more-probe aria-hidden className={cn(barButton, cutAway)}>
          +{chosen.length} more
        </span>
      </div>
    </div>
  );
}

export default FilterBar;
