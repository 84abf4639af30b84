import { invoke, invokeBytes } from "./bridge";
import type {
  AppSettings,
  CalendarSuggestion,
  Client,
  ClientInput,
  ClientProgress,
  DistributionSlice,
  EmailBatchEntry,
  EmailSuggestion,
  EmailTimeItem,
  ImportOutcome,
  ImportResult,
  InternalPreset,
  InternalPresetInput,
  LogEntry,
  LogInput,
  LoggedEmailGroup,
  NoteTemplate,
  NoteTemplateInput,
  OutlookType,
  WeeklyTotal,
  WeekView,
} from "./types";

// One wrapper per host command used by the main window. Records pass through
// untouched; errors reach the caller as the host's text.
export const api = {
  getClients: () => invoke<Client[]>("get_clients"),
  createClient: (data: ClientInput) => invoke<Client>("create_client", { data }),
  updateClient: (id: number, data: ClientInput) => invoke<Client>("update_client", { id, data }),
  deleteClient: (id: number) => invoke<null>("delete_client", { id }),

  getPresets: () => invoke<InternalPreset[]>("get_presets"),
  createPreset: (data: InternalPresetInput) => invoke<InternalPreset>("create_preset", { data }),
  updatePreset: (id: number, data: InternalPresetInput) =>
    invoke<InternalPreset>("update_preset", { id, data }),
  deletePreset: (id: number) => invoke<null>("delete_preset", { id }),

  getTemplates: () => invoke<NoteTemplate[]>("get_templates"),
  createTemplate: (data: NoteTemplateInput) => invoke<NoteTemplate>("create_template", { data }),
  updateTemplate: (id: number, data: NoteTemplateInput) =>
    invoke<NoteTemplate>("update_template", { id, data }),
  deleteTemplate: (id: number) => invoke<null>("delete_template", { id }),

  createLog: (data: LogInput) => invoke<LogEntry>("create_log", { data }),
  deleteLog: (id: number) => invoke<null>("delete_log", { id }),
  deleteLogs: (ids: number[]) => invoke<null>("delete_logs", { ids }),
  updateLog: (id: number, hours: number, notes: string, date: string) =>
    invoke<LogEntry>("update_log", { id, hours, notes, date }),

  getWeekView: (weekStart: string) => invoke<WeekView>("get_week_view", { weekStart }),
  getClientProgress: (weekStart: string) =>
    invoke<ClientProgress[]>("get_client_progress", { weekStart }),
  getWeeklyTotals: (weeksBack: number) => invoke<WeeklyTotal[]>("get_weekly_totals", { weeksBack }),
  getHoursDistribution: (weekStart: string) =>
    invoke<DistributionSlice[]>("get_hours_distribution", { weekStart }),

  getOutlookSuggestions: (date: string) =>
    invoke<CalendarSuggestion[]>("get_outlook_suggestions", { date }),
  logFromSuggestion: (
    suggestionId: string,
    clientId: number,
    durationHours: number,
    date: string,
    subject: string,
  ) =>
    invoke<LogEntry>("log_from_suggestion", { suggestionId, clientId, durationHours, date, subject }),
  dismissCalendarItem: (itemKey: string) => invoke<null>("dismiss_calendar_item", { itemKey }),

  getAppSettings: () => invoke<AppSettings>("get_app_settings"),
  saveAppSetting: (key: string, value: string) => invoke<null>("set_app_setting", { key, value }),

  dismissEmailItem: (itemKey: string) => invoke<null>("dismiss_email_item", { itemKey }),
  getEmailSuggestions: (weekStart: string) =>
    invoke<EmailSuggestion[]>("get_email_suggestions", { weekStart }),
  logEmailBatch: (entries: EmailBatchEntry[]) => invoke<null>("log_email_batch", { entries }),
  getLoggedEmails: (weekStart: string) =>
    invoke<LoggedEmailGroup[]>("get_logged_emails", { weekStart }),
  updateEmailLogTimes: (logId: number, updates: EmailTimeItem[]) =>
    invoke<null>("update_email_log_times", {
      logId,
      updates: updates.map((u) => ({ conversation_id: u.conversationId, minutes: u.minutes })),
    }),

  getOutlookType: () => invoke<OutlookType>("get_outlook_type"),
  exportData: (localPrefs: unknown) => invoke<string>("export_data", { localPrefs }),
  importData: (content: string) => invoke<ImportResult>("import_data", { content }).then(importOutcome),
};

function importOutcome(r: ImportResult | null): ImportOutcome {
  return { localPrefs: r?.local_prefs ?? null };
}

/** The most bytes of a file the host reads, and its answer past them. */
export const MOST_FILE_BYTES = 256 * 2 ** 20;
export const FILE_TOO_LARGE = `The file is larger than ${MOST_FILE_BYTES / 2 ** 20} MiB, the most the program reads`;

// The backup file as bytes, not as a JSON string: the same two commands, with
// the same answers and error texts.
export const backupFile = {
  /** export_data's text as a file, ready to hand to the web view. */
  exportFile: (localPrefs: unknown) => invokeBytes<Blob>("export_data", { localPrefs }),
  /**
   * import_data of a chosen file; the host reads it as text as the page would.
   * A file past the host's limit is refused with the host's text before any of
   * it is read: the engine would copy the whole file on its way to the host.
   */
  importFile: (file: Blob) =>
    file.size > MOST_FILE_BYTES
      ? Promise.reject<ImportOutcome>(FILE_TOO_LARGE)
      : invokeBytes<ImportResult>("import_data", file).then(importOutcome),
};

export type Api = typeof api;
