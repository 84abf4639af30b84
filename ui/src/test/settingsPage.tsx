import { act, fireEvent, render, screen } from "@testing-library/react";
import { SettingsPage } from "@/features/settings/SettingsPage";
import { useAppStore } from "@/lib/store";
import type { AppSettings, Client, InternalPreset, NoteTemplate } from "@/lib/types";
import { installBridge, type CommandHandler } from "./bridgeDouble";

/** Binary collation, as the host orders its lists. */
const byKey = <T,>(key: (r: T) => string) => (a: T, b: T) => (key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0);

/**
 * The host's side of the Settings page, kept in memory: the three lists and the
 * settings, answered in the host's order; the other commands the shell sends.
 */
export function settingsHost() {
  const state = {
    clients: [] as Client[],
    presets: [] as InternalPreset[],
    templates: [] as NoteTemplate[],
    settings: {} as AppSettings,
    nextId: 1,
  };
  type Lists = Pick<typeof state, "clients" | "presets" | "templates">;

  // get, create, update and delete of one list, under the host's command names.
  function table<K extends keyof Lists>(list: K, noun: string, order: (r: Lists[K][number]) => string) {
    type Row = Lists[K][number];
    const rows = () => state[list] as Row[];
    const put = (next: Row[]) => ((state[list] as Row[]) = next);
    return {
      [`get_${noun}s`]: () => [...rows()].sort(byKey(order)),
      [`create_${noun}`]: (a: Record<string, unknown>) => {
        const row = { id: state.nextId++, ...(a.data as object) } as Row;
        put([...rows(), row]);
        return row;
      },
      [`update_${noun}`]: (a: Record<string, unknown>) => {
        const row = { id: a.id as number, ...(a.data as object) } as Row;
        put(rows().map((r) => (r.id === row.id ? row : r)));
        return row;
      },
      [`delete_${noun}`]: (a: Record<string, unknown>) => {
        put(rows().filter((r) => r.id !== a.id));
        return null;
      },
    } as Record<string, CommandHandler>;
  }

  const handlers: Record<string, CommandHandler> = {
    ...table("clients", "client", (c) => (c as Client).name),
    ...table("presets", "preset", (p) => (p as InternalPreset).name),
    ...table("templates", "template", (t) => (t as NoteTemplate).content),
    get_app_settings: () => ({ ...state.settings }),
    set_app_setting: (a) => {
      state.settings[a.key as string] = a.value as string;
      return null;
    },
    get_week_view: (a) => ({ week_start: a.weekStart, week_end: a.weekStart, days: [], total_hours: 0 }),
    get_outlook_suggestions: () => [],
    get_outlook_type: () => "none",
  };
  return { state, handlers };
}

/** A fresh host behind a fresh bridge, and local storage emptied. */
export function installSettingsHost() {
  const { state, handlers } = settingsHost();
  const bridge = installBridge(handlers);
  localStorage.clear();
  return { host: state, bridge };
}

export type SettingsHost = ReturnType<typeof settingsHost>;

export const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

/** The page as it opens: the store already holds what the host has; optionally on another tab. */
export async function openPage(tab?: string) {
  const s = useAppStore.getState();
  await Promise.all([s.reloadClients(), s.reloadPresets(), s.reloadTemplates(), s.loadAppSettings()]);
  const utils = render(<SettingsPage />);
  await flush();
  if (tab) {
    fireEvent.click(screen.getByRole("tab", { name: tab }));
    await flush();
  }
  return utils;
}

export const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
export const type = (label: string, value: string) => fireEvent.change(field(label), { target: { value } });
export const button = (name: string | RegExp) => screen.getByRole("button", { name });
