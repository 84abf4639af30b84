// Records exchanged with the host, in the host's JSON form (snake_case fields,
// optional fields as null).

export interface ClientInput {
  name: string;
  nicknames: string[];
  weekly_target: number;
  sf_url: string | null;
  domain_match: string | null;
  color: string | null;
}

export interface Client extends ClientInput {
  id: number;
}

export interface InternalPresetInput {
  name: string;
  default_duration: number;
  default_note: string | null;
  auto_submit: boolean;
}

export interface InternalPreset extends InternalPresetInput {
  id: number;
}

export interface NoteTemplateInput {
  content: string;
  shortcode: string | null;
}

export interface NoteTemplate extends NoteTemplateInput {
  id: number;
}

export interface LogInput {
  client_id: number | null;
  preset_id: number | null;
  date: string;
  hours: number;
  notes: string;
}

export interface LogEntry extends LogInput {
  id: number;
}

export interface DayEntry {
  client_id: number | null;
  preset_id: number | null;
  client_name: string;
  total_hours: number;
  notes_joined: string;
  log_ids: number[];
  log_entries: LogEntry[];
  date: string;
}

export interface DayView {
  date: string;
  label: string;
  entries: DayEntry[];
  total_hours: number;
}

export interface WeekView {
  week_start: string;
  week_end: string;
  days: DayView[];
  total_hours: number;
}

export interface ClientProgress {
  client: Client;
  logged_hours: number;
  target_hours: number;
  percentage: number;
}

export interface WeeklyTotal {
  week_start: string;
  total_hours: number;
}

export interface DistributionSlice {
  name: string;
  hours: number;
  color: string;
}

export interface CalendarSuggestion {
  id: string;
  subject: string;
  start_time: string;
  end_time: string;
  duration_hours: number;
  matched_client_id: number | null;
  matched_client_name: string | null;
  match_reason: string | null;
  attendees: string[];
}

export interface EmailSuggestion {
  id: string;
  subject: string;
  sent_on: string;
  recipients: string[];
  matched_client_id: number | null;
  matched_client_name: string | null;
  match_reason: string | null;
}

export interface PendingEmail {
  id: string;
  subject: string;
  matched_client_id: number;
  matched_client_name: string;
  sent_on: string;
}

export interface EmailBatchEntry {
  email_id: string;
  subject: string;
  sent_on: string;
  client_id: number;
  date: string;
  minutes: number;
}

export interface EmailTimeUpdate {
  conversation_id: string;
  minutes: number;
}

/** The page-side form of an e-mail's minutes, turned into `EmailTimeUpdate` on the way out. */
export interface EmailTimeItem {
  conversationId: string;
  minutes: number;
}

export interface EmailLogItem {
  conversation_id: string;
  subject: string;
  sent_on: string;
  minutes_assigned: number;
}

export interface LoggedEmailGroup {
  log_id: number;
  client_id: number;
  client_name: string;
  date: string;
  total_hours: number;
  emails: EmailLogItem[];
}

export type AppSettings = Record<string, string>;

export type OutlookType = "classic" | "new" | "none";

export interface ImportResult {
  local_prefs: unknown;
}

/** What `importData` answers: the host's `local_prefs` under a camelCase key. */
export interface ImportOutcome {
  localPrefs: unknown;
}

export interface Toast {
  id: string;
  message: string;
  log_id?: number;
  /** A write the host refused: the message is its reason. */
  failure?: boolean;
  duration?: number | null;
  [extra: string]: unknown;
}
