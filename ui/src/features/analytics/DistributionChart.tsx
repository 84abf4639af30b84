"use client";

import { useState } from "react";
import { Cell, Legend, Pie, PieChart, ResponsiveContainer, Tooltip } from "recharts";
import type { DistributionSlice } from "@/lib/types";
import { ChartTooltipCard } from "./ChartTooltipCard";
import { donutEndAngle, donutGap, donutSlices, formatHours, type DonutSlice } from "./analytics";

interface TooltipProps {
  active?: boolean;
  payload?: ReadonlyArray<{ payload?: DonutSlice }>;
}

function DistributionTooltip({ active, payload }: TooltipProps) {
  const slice = active ? payload?.[0]?.payload : undefined;
  if (!slice) return null;
  return (
    <ChartTooltipCard>
      <p className="mb-1 max-w-[16rem] truncate font-semibold" style={{ color: slice.color }}>
        {slice.name}
      </p>
      <p className="text-text-secondary">{formatHours(slice.hours)}h</p>
    </ChartTooltipCard>
  );
}

function legendLabel(value: string) {
  return (
    <span title={value} className="inline-block max-w-[12rem] truncate align-middle" style={{ color: "#94a3b8", fontSize: 11 }}>
      {value}
    </span>
  );
}

// The legend's lines are this tall, so the box is 192 px with one line and
// grows by as much with each further line.
const LEGEND_LINE_PX = 16;
const DONUT_AREA_PX = 192 - LEGEND_LINE_PX;

/**
 * The week's hours as a donut, one sector per client or preset, in the host's order and colours.
 * The legend stands below the chart's own box, not inside it: inside, each
 * further line of a wrapping legend was taken from the donut's height and cut
 * its top and bottom.
 */
export function DistributionChart({ slices }: { slices: DistributionSlice[] }) {
  const data = donutSlices(slices);
  const [legendBox, setLegendBox] = useState<HTMLDivElement | null>(null);
  return (
    <div data-testid="donut-box">
      <ResponsiveContainer width="100%" height={DONUT_AREA_PX}>
        <PieChart>
          <Pie
            data={data}
            dataKey="size"
            nameKey="name"
            cx="50%"
            cy="50%"
            innerRadius={50}
            outerRadius={75}
            paddingAngle={donutGap(data)}
            startAngle={0}
            endAngle={donutEndAngle(data)}
          >
            {data.map((s, i) => (
              <Cell key={i} fill={s.color} />
            ))}
          </Pie>
          <Tooltip content={<DistributionTooltip />} />
          {/* The library sorts legend items by name unless told not to; they follow the slices. */}
          {legendBox && (
            <Legend portal={legendBox} iconType="circle" iconSize={8} formatter={legendLabel} itemSorter={null} />
          )}
        </PieChart>
      </ResponsiveContainer>
      <div ref={setLegendBox} style={{ fontSize: 11, lineHeight: `${LEGEND_LINE_PX}px` }} />
    </div>
  );
}
