"use client";

import { Loader2 } from "lucide-react";
import { memo, useDeferredValue, useMemo, useState } from "react";
import { AppShell } from "@/components/AppShell";
import { PAGE_HEADING } from "@/lib/focus";
import { useAppStore } from "@/lib/store";
import { toISODate } from "@/lib/utils";
import { DayCard } from "./DayCard";
import { FilterBar } from "./FilterBar";
import { OmniSearch } from "./OmniSearch";
import { QuickLogPanel } from "./QuickLogPanel";
import { useDayRoll } from "./useDayRoll";
import { WeekNavigator } from "./WeekNavigator";
import { shownDays, viewOfShownWeek, type Filters } from "./week";
import type { DayView } from "@/lib/types";

function toggled(set: ReadonlySet<number>, id: number): Set<number> {
  const next = new Set(set);
  if (!next.delete(id)) next.add(id);
  return next;
}

const NO_FILTERS: Filters = { clients: new Set(), presets: new Set() };

interface WeekDaysProps {
  days: DayView[];
  today: string;
  logDate: string;
  onSelect: (date: string) => void;
}

// Drawn again only when its own inputs change: a week change's header does not wait for the cards.
const WeekDays = memo(function WeekDays({ days, today, logDate, onSelect }: WeekDaysProps) {
  return days.map((d, i) => (
    <DayCard
      key={d.date}
      day={d}
      index={i}
      isToday={d.date === today}
      isSelected={d.date === logDate}
      onSelect={onSelect}
    />
  ));
});

/** The page of "/": the shown week day by day, and the two ways of logging time. */
export function DashboardPage() {
  const weekView = useAppStore((s) => s.weekView);
  const isLoading = useAppStore((s) => s.isLoading);
  // Read only while the shown week has no view: a re-read of a week in sight draws nothing anew.
  const awaitingWeek = useAppStore(
    (s) => !viewOfShownWeek(s.weekView, s.currentWeekStart) && s.weekReads.includes(toISODate(s.currentWeekStart)),
  );
  const currentWeekStart = useAppStore((s) => s.currentWeekStart);
  const failure = useAppStore((s) =>
    s.weekFailure?.weekStart === toISODate(s.currentWeekStart) ? s.weekFailure.error : null,
  );
  const hideWeekends = useAppStore((s) => s.hideWeekends);
  const refreshWeek = useAppStore((s) => s.refreshWeek);

  const [today, setToday] = useState(() => toISODate(new Date()));
  const [logDate, setLogDate] = useState(today);
  const [filters, setFilters] = useState<Filters>(NO_FILTERS);

  useDayRoll(today, (date, previous) => {
    setToday(date);
    setLogDate((d) => (d === previous ? date : d));
  });

  const view = viewOfShownWeek(weekView, currentWeekStart);
  // A busy week has hundreds of rows. They are drawn in a render of their own, after the header has shown
  // the week's total; meanwhile the cards of another week stay mounted but hidden, so that neither taking
  // them down nor putting the new ones up holds back the header. A re-read of the same week keeps its
  // cards in sight until the new ones are drawn.
  const [lastView, setLastView] = useState(view);
  if (view && view !== lastView) setLastView(view);
  const drawnView = useDeferredValue(view ?? lastView);
  const days = useMemo(
    () => (drawnView ? shownDays(drawnView, hideWeekends, filters) : []),
    [drawnView, hideWeekends, filters],
  );
  const cardsShown = !isLoading && view !== null && drawnView?.week_start === view.week_start;
  // "No data" only for a week that was read and holds no day; a week on its way shows the loader, and one
  // whose read failed says so rather than claim anything of data never read.
  const loading = !cardsShown && (isLoading || awaitingWeek || view !== null);
  const empty = cardsShown && days.length === 0;
  const unread = !cardsShown && !loading && failure !== null;

  return (
    <AppShell>
      {/* In a short window the bars above the week take its room: then the whole column scrolls. */}
      <div className="flex h-full flex-col overflow-y-auto">
        {/* Where the room is short the week's controls take a line of their own under the title. */}
        <header
          data-drag-region
          className="flex flex-wrap items-center justify-between gap-x-4 gap-y-2 border-b border-border px-6 py-4"
        >
          <h1 {...PAGE_HEADING} className="no-select text-lg font-bold tracking-tight">
            <span className="text-text-primary">Billow</span>
            <span className="text-teal">mere</span>
          </h1>
          <WeekNavigator />
        </header>

        <div className="border-b border-border px-6 py-4">
          <OmniSearch logDate={logDate} onLogCreated={refreshWeek} />
        </div>

        <QuickLogPanel logDate={logDate} onLogCreated={refreshWeek} />

        <FilterBar
          filters={filters}
          onToggleClient={(id) => setFilters((f) => ({ ...f, clients: toggled(f.clients, id) }))}
          onTogglePreset={(id) => setFilters((f) => ({ ...f, presets: toggled(f.presets, id) }))}
          onClear={() => setFilters(NO_FILTERS)}
        />

        <div data-testid="day-area" className="min-h-40 flex-1 overflow-y-auto px-6 py-4">
          {loading && (
            <div className="flex h-40 items-center justify-center">
              <Loader2 size={24} className="animate-spin text-teal" aria-label="Loading" />
            </div>
          )}
          {empty && <p className="py-16 text-center text-sm text-text-muted">No data for this week</p>}
          {unread && (
            <div role="alert" className="py-16 text-center">
              <p className="text-sm text-text-secondary">This week could not be read</p>
              {failure && <p className="mt-1 text-xs break-words text-text-muted">{failure}</p>}
            </div>
          )}
          <div hidden={!cardsShown}>
            <WeekDays days={days} today={today} logDate={logDate} onSelect={setLogDate} />
          </div>
        </div>
      </div>
    </AppShell>
  );
}

export default DashboardPage;
