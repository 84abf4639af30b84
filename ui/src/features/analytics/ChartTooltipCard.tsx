import type { ReactNode } from "react";

/** The small card the two charts show on hover. */
export function ChartTooltipCard({ children }: { children: ReactNode }) {
  return <div className="glass rounded-xl px-3 py-2 text-xs shadow-card">{children}</div>;
}
