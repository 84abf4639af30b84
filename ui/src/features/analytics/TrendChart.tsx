"use client";

import { useCallback, useState } from "react";
import { CartesianGrid, Line, LineChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import { ChartTooltipCard } from "./ChartTooltipCard";
import { formatHours, type TrendPoint } from "./analytics";

const TEAL = "#2dd4bf";
const TICK = { fill: "#94a3b8", fontSize: 11 };
const REDUCED_MOTION = "(prefers-reduced-motion: reduce)";

/** The charting library draws the line in unless the user asked for reduced motion. */
function lineIsDrawnIn(): boolean {
  if (typeof window === "undefined" || typeof window.matchMedia !== "function") return true;
  return !window.matchMedia(REDUCED_MOTION).matches;
}

interface TooltipProps {
  active?: boolean;
  label?: string | number;
  payload?: ReadonlyArray<{ value?: unknown }>;
}

function TrendTooltip({ active, label, payload }: TooltipProps) {
  if (!active || !payload || payload.length === 0) return null;
  return (
    <ChartTooltipCard>
      <p className="mb-1 text-text-muted">{label}</p>
      <p className="font-semibold text-teal">{formatHours(Number(payload[0].value))}h</p>
    </ChartTooltipCard>
  );
}

/** Total hours of the last weeks, oldest first. */
export function TrendChart({ points }: { points: TrendPoint[] }) {
  // The library draws the dots from the start; they belong to the drawn line, so they wait for it.
  const [lineDrawn, setLineDrawn] = useState(() => !lineIsDrawnIn());
  // Kept stable: a new callback would start the line's motion over.
  const onLineDrawn = useCallback(() => setLineDrawn(true), []);
  return (
    <ResponsiveContainer width="100%" height={192}>
      <LineChart data={points}>
        <CartesianGrid strokeDasharray="3 3" stroke="#1e293b" />
        <XAxis dataKey="label" tick={TICK} axisLine={false} tickLine={false} />
        <YAxis width={32} tick={TICK} axisLine={false} tickLine={false} />
        <Tooltip content={<TrendTooltip />} />
        <Line
          type="monotone"
          dataKey="hours"
          stroke={TEAL}
          strokeWidth={2}
          dot={lineDrawn ? { fill: TEAL, r: 4 } : false}
          activeDot={{ r: 6, fill: TEAL }}
          onAnimationEnd={onLineDrawn}
        />
      </LineChart>
    </ResponsiveContainer>
  );
}
