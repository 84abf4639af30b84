"use client";

import { Clock, Pen } from "lucide-react";
import { useId } from "react";
import { GlassCard } from "@/components/GlassCard";
import type { DayView } from "@/lib/types";
import { cn, formatDayLabel } from "@/lib/utils";
import { EntryRow } from "./EntryRow";
import { formatHours } from "./format";

export interface DayCardProps {
  day: DayView;
  index: number;
  isToday: boolean;
  isSelected: boolean;
  onSelect: (date: string) => void;
}

// Between the parts of the header, which stand apart on screen: its name, read from its content, ran them
// together ("Sunday, Dec 132h").
const APART = <span className="sr-only">, </span>;

/** A day of the week, and its header: where the focus stays when the day's last row goes. */
export const DAY_CARD = '[data-testid="day-card"]';
export const DAY_HEADER = '[data-testid="day-header"]';

// The chosen day's tint lies over the glass surface as an image layer; a
// background colour would replace the surface instead of tinting it.
const SELECTED_TINT = "bg-[linear-gradient(#2dd4bf08,#2dd4bf08)]";

/** One day of the week: its header picks the log-to day, its body lists the day's entries. */
export function DayCard({ day, index, isToday, isSelected, onSelect }: DayCardProps) {
  const labelId = useId();
  return (
    <GlassCard
      data-testid="day-card"
      data-date={day.date}
      className={cn("mb-3", isSelected ? ["border-teal/50", SELECTED_TINT] : isToday && "border-teal/20")}
      initial={{ opacity: 0, y: 16 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ type: "spring", stiffness: 280, damping: 24, delay: 0.06 * index }}
    >
      <button
        type="button"
        data-testid="day-header"
        title="Click to log time to this day"
        onClick={() => onSelect(day.date)}
        className="group flex w-full items-center justify-between gap-2 text-left"
      >
        <span className="flex items-center gap-2">
          {isToday && (
            <span className="rounded-full bg-teal px-2 py-0.5 text-[10px] font-bold text-bg uppercase">Today</span>
          )}
          {isToday && APART}
          <span
            id={labelId}
            className={cn("text-sm font-semibold", isSelected || isToday ? "text-teal" : "text-text-secondary")}
          >
            {formatDayLabel(day.date)}
          </span>
        </span>
        <span className="flex items-center gap-2">
          {isSelected && APART}
          {isSelected && <span className="rounded-full bg-teal/10 px-2 py-0.5 text-[10px] text-teal">logging here</span>}
          {day.entries.length > 0 && APART}
          {day.entries.length > 0 && (
            <span data-testid="day-total" className="flex items-center gap-1 text-xs text-text-secondary">
              <Clock size={12} />
              {formatHours(day.total_hours)}h
            </span>
          )}
          <Pen
            size={12}
            className={cn(
              "transition-opacity",
              isSelected ? "text-teal/60" : "opacity-0 group-hover:opacity-40 group-focus-visible:opacity-40",
            )}
          />
        </span>
      </button>
      <div className="mt-2">
        {day.entries.length > 0 ? (
          <div role="list" className="divide-y divide-border/40">
            {/* A day has one row per client and preset: a row keeps its element (its editor, the focus)
                when one above it goes. */}
            {day.entries.map((e, i) => (
              <EntryRow key={`${e.client_id}-${e.preset_id}`} entry={e} index={i} dayLabelId={labelId} />
            ))}
          </div>
        ) : (
          <p className="py-2 text-center text-xs text-text-muted italic">No entries logged</p>
        )}
      </div>
    </GlassCard>
  );
}

export default DayCard;
