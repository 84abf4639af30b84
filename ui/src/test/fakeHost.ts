import type { Client, DayEntry, InternalPreset, LogEntry, LogInput, NoteTemplate, WeekView } from "@/lib/types";
import { addDays, formatDayLabel, fromISODate, toISODate } from "@/lib/utils";
import { installBridge, type CommandHandler } from "./bridgeDouble";

const round2 = (x: number) => Math.round(x * 100) / 100;

export interface HostData {
  clients?: Client[];
  presets?: InternalPreset[];
  templates?: NoteTemplate[];
  logs?: LogEntry[];
}

/**
 * The time-tracking commands over an in-memory table of logs, grouped into
 * week views as the host groups them, on top of the bridge double. Tests read
 * `logs` for what was stored and replace single commands with `bridge.on`.
 */
export function installFakeHost(data: HostData = {}) {
  const clients = data.clients ?? [];
  const presets = data.presets ?? [];
  const templates = data.templates ?? [];
  const logs: LogEntry[] = (data.logs ?? []).map((l) => ({ ...l }));
  let nextId = logs.reduce((m, l) => Math.max(m, l.id), 0) + 1;

  function dayEntries(date: string): DayEntry[] {
    const groups = new Map<string, DayEntry>();
    for (const l of logs.filter((x) => x.date === date)) {
      const key = `${l.client_id}/${l.preset_id}`;
      let g = groups.get(key);
      if (!g) {
        const name =
          clients.find((c) => c.id === l.client_id)?.name ?? presets.find((p) => p.id === l.preset_id)?.name ?? "Unknown";
        g = { client_id: l.client_id, preset_id: l.preset_id, client_name: name, total_hours: 0, notes_joined: "",
              log_ids: [], log_entries: [], date };
        groups.set(key, g);
      }
      g.log_ids.push(l.id);
      g.log_entries.push({ ...l });
    }
    const out = [...groups.values()].map((g) => ({
      ...g,
      total_hours: round2(g.log_entries.reduce((s, l) => s + l.hours, 0)),
      notes_joined: g.log_entries.map((l) => l.notes).filter((n) => n !== "").join("; "),
    }));
    return out.sort((a, b) => (a.client_name < b.client_name ? -1 : a.client_name > b.client_name ? 1 : 0));
  }

  function weekView(weekStart: string): WeekView {
    const first = fromISODate(weekStart);
    const days = Array.from({ length: 7 }, (_, i) => {
      const date = toISODate(addDays(first, i));
      const entries = dayEntries(date);
      const sum = logs.filter((l) => l.date === date).reduce((s, l) => s + l.hours, 0);
      return { date, label: formatDayLabel(date), entries, total_hours: round2(sum), sum };
    });
    return {
      week_start: weekStart,
      week_end: days[6].date,
      days: days.map(({ sum: _sum, ...d }) => d),
      total_hours: round2(days.reduce((s, d) => s + d.sum, 0)),
    };
  }

  const commands: Record<string, CommandHandler> = {
    get_clients: () => clients,
    get_presets: () => presets,
    get_templates: () => templates,
    get_outlook_suggestions: () => [],
    get_app_settings: () => ({}),
    get_week_view: (a) => weekView(a.weekStart as string),
    create_log: (a) => {
      const entry: LogEntry = { id: nextId++, ...(a.data as LogInput) };
      logs.push(entry);
      return entry;
    },
    delete_log: (a) => {
      const i = logs.findIndex((l) => l.id === a.id);
      if (i >= 0) logs.splice(i, 1);
      return null;
    },
    delete_logs: (a) => {
      for (const id of a.ids as number[]) {
        const i = logs.findIndex((l) => l.id === id);
        if (i >= 0) logs.splice(i, 1);
      }
      return null;
    },
    update_log: (a) => {
      const l = logs.find((x) => x.id === a.id);
      if (!l) throw "Query returned no rows";
      Object.assign(l, { hours: a.hours, notes: a.notes, date: a.date });
      return { ...l };
    },
  };

  const bridge = installBridge(commands);
  return { bridge, logs, weekView };
}

export type FakeHost = ReturnType<typeof installFakeHost>;

export const client = (id: number, name: string, extra: Partial<Client> = {}): Client => ({
  id, name, nicknames: [], weekly_target: 10, sf_url: null, domain_match: null, color: null, ...extra,
});

export const preset = (id: number, name: string, extra: Partial<InternalPreset> = {}): InternalPreset => ({
  id, name, default_duration: 1, default_note: null, auto_submit: false, ...extra,
});

export const log = (id: number, date: string, hours: number, notes: string, ids: Partial<LogInput> = {}): LogEntry => ({
  id, client_id: null, preset_id: null, date, hours, notes, ...ids,
});
