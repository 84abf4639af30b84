"use client";

import { motion } from "framer-motion";
import { GlassCard } from "@/components/GlassCard";
import type { ClientProgress } from "@/lib/types";
import { formatHours, targetRow } from "./analytics";

const ROW_STAGGER_S = 0.06;

function TargetRowCard({ progress, index }: { progress: ClientProgress; index: number }) {
  const row = targetRow(progress);
  const delay = ROW_STAGGER_S * index;
  return (
    <GlassCard
      data-testid="target-row"
      role="listitem"
      className="px-4 py-3"
      initial={{ opacity: 0, x: -16 }}
      animate={{ opacity: 1, x: 0 }}
      transition={{ type: "spring", stiffness: 300, damping: 25, delay }}
    >
      <div className="mb-2 flex items-center justify-between gap-3">
        <div className="flex min-w-0 items-center gap-2">
          <span className="h-2.5 w-2.5 shrink-0 rounded-full" style={{ backgroundColor: row.color }} />
          <span className="truncate text-sm font-semibold text-text-primary" title={progress.client.name}>
            {progress.client.name}
          </span>
          {row.over && (
            <span className="shrink-0 rounded-full bg-amber-500/20 px-1.5 py-0.5 text-[10px] font-medium text-amber-400">
              Over target
            </span>
          )}
        </div>
        <span className="shrink-0 text-xs font-medium text-text-secondary">
          {formatHours(progress.logged_hours)}h / {formatHours(progress.target_hours)}h
        </span>
      </div>
      <div data-testid="target-track" className="h-2 w-full overflow-hidden rounded-full bg-white/5">
        <motion.div
          data-testid="target-fill"
          className="h-full rounded-full"
          style={{ backgroundColor: row.over ? "#f59e0b" : row.color }}
          initial={{ width: 0 }}
          animate={{ width: `${row.fill}%` }}
          transition={{ duration: 0.6, ease: "easeOut", delay: delay + 0.2 }}
        />
      </div>
      <p className="mt-1 text-right text-[10px] text-text-muted">{row.caption}</p>
    </GlassCard>
  );
}

/**
 * One row per client, in the host's order (highest percentage first). A list, so that each row's hours
 * and its "Over target" are read with it: in a plain block they are in no object a screen reader reads.
 */
export function WeeklyTargetsList({ progress }: { progress: ClientProgress[] }) {
  return (
    <div role="list" className="flex flex-col gap-3">
      {progress.map((p, i) => (
        <TargetRowCard key={p.client.id} progress={p} index={i} />
      ))}
    </div>
  );
}
