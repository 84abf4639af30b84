"use client";

import { LoaderCircle, PieChart, TrendingUp, type LucideIcon } from "lucide-react";
import type { ReactNode } from "react";
import { AppShell } from "@/components/AppShell";
import { GlassCard } from "@/components/GlassCard";
import { PAGE_HEADING } from "@/lib/focus";
import { DistributionChart } from "./DistributionChart";
import { TrendChart } from "./TrendChart";
import { WeeklyTargetsList } from "./WeeklyTargetsList";
import { hasDistribution, trendPoints } from "./analytics";
import { useAnalyticsData } from "./useAnalyticsData";

function ChartCard({ icon: Icon, color, title, children }: {
  icon: LucideIcon;
  color: string;
  title: string;
  children: ReactNode;
}) {
  return (
    <GlassCard>
      <div className="mb-4 flex items-center gap-2">
        <Icon size={16} style={{ color }} />
        <h3 className="text-sm font-semibold text-text-secondary">{title}</h3>
      </div>
      {children}
    </GlassCard>
  );
}

function EmptyChart({ text }: { text: string }) {
  return <div className="flex h-48 items-center justify-center text-sm text-text-muted">{text}</div>;
}

/** Progress against weekly targets, the four-week trend and the week's distribution. */
export function AnalyticsPage() {
  const { progress, trend, distribution, loading } = useAnalyticsData();

  return (
    <AppShell>
      <div className="flex h-full flex-col">
        <header
          data-drag-region
          className="flex shrink-0 items-center justify-between border-b border-border px-6 py-4"
        >
          <h1 {...PAGE_HEADING} className="text-lg font-bold tracking-tight text-text-primary">
            Analytics
          </h1>
          <span className="text-sm text-text-muted">Weekly Performance</span>
        </header>
        <div className="flex-1 overflow-y-auto px-6 py-4">
          {loading ? (
            <div className="flex h-40 items-center justify-center">
              <LoaderCircle data-testid="analytics-spinner" size={24} className="animate-spin text-teal" />
            </div>
          ) : (
            <div className="grid grid-cols-1 gap-4 lg:grid-cols-2">
              <section className="lg:col-span-2">
                <h2 className="mb-3 text-sm font-semibold uppercase tracking-wider text-text-secondary">
                  Weekly Targets
                </h2>
                {progress.length === 0 ? (
                  <GlassCard className="py-8 text-center text-sm text-text-muted">No data this week</GlassCard>
                ) : (
                  <WeeklyTargetsList progress={progress} />
                )}
              </section>
              <ChartCard icon={TrendingUp} color="#2dd4bf" title="4-Week Trend">
                {trend.length === 0 ? <EmptyChart text="Not enough data" /> : <TrendChart points={trendPoints(trend)} />}
              </ChartCard>
              <ChartCard icon={PieChart} color="#6366f1" title="Time Distribution">
                {!hasDistribution(distribution) ? (
                  <EmptyChart text="No entries this week" />
                ) : (
                  <DistributionChart slices={distribution} />
                )}
              </ChartCard>
            </div>
          )}
        </div>
      </div>
    </AppShell>
  );
}

export default AnalyticsPage;
