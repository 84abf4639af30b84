import { create } from "zustand";
import { api } from "./api";
import { buildSearchIndex } from "./search";
import type {
  AppSettings,
  CalendarSuggestion,
  Client,
  InternalPreset,
  NoteTemplate,
  PendingEmail,
  Toast,
  WeekView,
} from "./types";
import { addDays, getWeekStart, toISODate, uid } from "./utils";

export const HIDE_WEEKENDS_KEY = "hideWeekends";
export const COPY_INCLUDES_HOURS_KEY = "copyIncludesHours";
export const SUGGESTIONS_INTERVAL_MS = 3_600_000;
export const DEFAULT_TOAST_MS = 5000;

export interface NewToast {
  message: string;
  log_id?: number;
  failure?: boolean;
  duration?: number | null;
  id?: string;
  [extra: string]: unknown;
}

export interface AppState {
  clients: Client[];
  presets: InternalPreset[];
  templates: NoteTemplate[];
  weekView: WeekView | null;
  currentWeekStart: Date;
  /** The week starts of the week reads on their way, one per read. */
  weekReads: string[];
  /** The last failed read of the shown week, with the host's text: said while the week has no view. */
  weekFailure: { weekStart: string; error: string } | null;
  outlookSuggestions: CalendarSuggestion[];
  /** Suggestions whose card action runs, by id: every card of one, even one drawn anew, refuses meanwhile. */
  busySuggestions: string[];
  appSettings: AppSettings;
  /** The host has answered get_app_settings at least once: until then appSettings holds nothing of it. */
  appSettingsLoaded: boolean;
  pendingEmails: PendingEmail[];
  toasts: Toast[];
  isLoading: boolean;
  isSyncing: boolean;
  outlookSidebarOpen: boolean;
  hideWeekends: boolean;
  copyIncludesHours: boolean;

  init: () => Promise<void>;
  refreshWeek: () => Promise<void>;
  goToNextWeek: () => void;
  goToPrevWeek: () => void;
  toggleHideWeekends: () => void;
  toggleCopyIncludesHours: () => void;
  reloadClients: () => Promise<void>;
  reloadPresets: () => Promise<void>;
  reloadTemplates: () => Promise<void>;
  loadOutlookSuggestions: () => Promise<void>;
  /** Runs a card's action on a suggestion unless one already runs on it; a failure is the caller's. */
  actOnSuggestion: (id: string, action: () => Promise<void>) => Promise<void>;
  loadAppSettings: () => Promise<void>;
  saveAppSetting: (key: string, value: string) => Promise<void>;
  addPendingEmail: (email: PendingEmail) => void;
  removePendingEmail: (id: string) => void;
  addToast: (toast: NewToast) => string;
  removeToast: (id: string) => void;
  toggleOutlookSidebar: () => void;
}

function readFlag(key: string, fallback: boolean): boolean {
  try {
    const v = window.localStorage.getItem(key);
    return v === null ? fallback : v === "true";
  } catch {
    return fallback;
  }
}

function writeFlag(key: string, value: boolean): void {
  try {
    window.localStorage.setItem(key, value ? "true" : "false");
  } catch {
    // The field still changes for this document.
  }
}

// Set once per document: every page's shell calls init, only the first loads.
let initStarted = false;

export const useAppStore = create<AppState>()((set, get) => ({
  clients: [],
  presets: [],
  templates: [],
  weekView: null,
  currentWeekStart: getWeekStart(),
  weekReads: [],
  weekFailure: null,
  outlookSuggestions: [],
  busySuggestions: [],
  appSettings: {},
  appSettingsLoaded: false,
  pendingEmails: [],
  toasts: [],
  isLoading: false,
  isSyncing: false,
  outlookSidebarOpen: true,
  hideWeekends: readFlag(HIDE_WEEKENDS_KEY, false),
  copyIncludesHours: readFlag(COPY_INCLUDES_HOURS_KEY, true),

  init: async () => {
    if (initStarted) return;
    initStarted = true;
    set({ isLoading: true });
    try {
      const lists = Promise.all([api.getClients(), api.getPresets(), api.getTemplates()]);
      const [clients, presets, templates] = await lists.catch((e: unknown) => {
        // The week is not read without its lists: say so in its place rather than leave it blank.
        set({ weekFailure: { weekStart: toISODate(get().currentWeekStart), error: errorText(e) } });
        throw e;
      });
      buildSearchIndex(clients, presets);
      set({ clients, presets, templates });
      await get().refreshWeek();
      void get().loadOutlookSuggestions();
      void get().loadAppSettings();
      setInterval(() => void get().loadOutlookSuggestions(), SUGGESTIONS_INTERVAL_MS);
    } finally {
      set({ isLoading: false });
    }
  },

  refreshWeek: async () => {
    const weekStart = toISODate(get().currentWeekStart);
    set({ weekReads: [...get().weekReads, weekStart] });
    // The week was moved meanwhile: another week's days, or its failure, would stand for the shown week's.
    const stillShown = () => toISODate(get().currentWeekStart) === weekStart;
    try {
      const weekView = await api.getWeekView(weekStart);
      if (stillShown()) set({ weekView });
    } catch (e) {
      if (stillShown()) set({ weekFailure: { weekStart, error: errorText(e) } });
      throw e;
    } finally {
      const reads = [...get().weekReads];
      reads.splice(reads.indexOf(weekStart), 1);
      set({ weekReads: reads });
    }
  },

  goToNextWeek: () => {
    set({ currentWeekStart: addDays(get().currentWeekStart, 7) });
    get().refreshWeek().catch(() => {});
  },

  goToPrevWeek: () => {
    set({ currentWeekStart: addDays(get().currentWeekStart, -7) });
    get().refreshWeek().catch(() => {});
  },

  toggleHideWeekends: () => {
    const next = !get().hideWeekends;
    writeFlag(HIDE_WEEKENDS_KEY, next);
    set({ hideWeekends: next });
  },

  toggleCopyIncludesHours: () => {
    const next = !get().copyIncludesHours;
    writeFlag(COPY_INCLUDES_HOURS_KEY, next);
    set({ copyIncludesHours: next });
  },

  reloadClients: async () => {
    const clients = await api.getClients();
    buildSearchIndex(clients, get().presets);
    set({ clients });
  },

  reloadPresets: async () => {
    const presets = await api.getPresets();
    buildSearchIndex(get().clients, presets);
    set({ presets });
  },

  reloadTemplates: async () => {
    set({ templates: await api.getTemplates() });
  },

  loadOutlookSuggestions: async () => {
    set({ isSyncing: true });
    try {
      set({ outlookSuggestions: await api.getOutlookSuggestions(toISODate(new Date())) });
    } catch {
      set({ outlookSuggestions: [] });
    } finally {
      set({ isSyncing: false });
    }
  },

  // A card's action ends with the list's re-read: when the id is released, the list has dropped it,
  // or still offers it (a failed write, a refused dismissal) for another try.
  actOnSuggestion: async (id, action) => {
    if (get().busySuggestions.includes(id)) return;
    set({ busySuggestions: [...get().busySuggestions, id] });
    try {
      await action();
    } finally {
      set({ busySuggestions: get().busySuggestions.filter((b) => b !== id) });
    }
  },

  loadAppSettings: async () => {
    try {
      set({ appSettings: await api.getAppSettings(), appSettingsLoaded: true });
    } catch {
      // Keep the settings we have.
    }
  },

  saveAppSetting: async (key, value) => {
    await reported(api.saveAppSetting(key, value));
    set({ appSettings: { ...get().appSettings, [key]: value } });
  },

  addPendingEmail: (email) => {
    if (get().pendingEmails.some((e) => e.id === email.id)) return;
    set({ pendingEmails: [...get().pendingEmails, email] });
  },

  removePendingEmail: (id) => {
    set({ pendingEmails: get().pendingEmails.filter((e) => e.id !== id) });
  },

  addToast: (toast) => {
    const id = uid();
    set({ toasts: [...get().toasts, { ...toast, id } as Toast] });
    setTimeout(() => get().removeToast(id), toast.duration ?? DEFAULT_TOAST_MS);
    return id;
  },

  removeToast: (id) => {
    const toasts = get().toasts;
    if (!toasts.some((t) => t.id === id)) return;
    set({ toasts: toasts.filter((t) => t.id !== id) });
  },

  toggleOutlookSidebar: () => set({ outlookSidebarOpen: !get().outlookSidebarOpen }),
}));

/** The host rejects with plain text; anything else thrown on the way is shown by its message. */
export function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

/** What a refusal's toast says: the host's text, and never nothing. */
export function failureText(e: unknown): string {
  const text = errorText(e);
  return text.trim() === "" ? "The change was not saved." : text;
}

/** Tells the user that a write was refused, in the host's words, beside the success toasts. */
export function reportFailure(e: unknown): void {
  useAppStore.getState().addToast({ message: failureText(e), failure: true });
}

/**
 * The write, with a refusal reported and passed on: the caller still sees it
 * fail and keeps what the user typed for another try.
 */
export function reported<T>(write: Promise<T>): Promise<T> {
  return write.catch((e: unknown) => {
    reportFailure(e);
    throw e;
  });
}
