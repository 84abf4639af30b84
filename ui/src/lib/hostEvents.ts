import { invoke } from "./bridge";

// The host's events, and the one the pages send each other.

/** Time was logged: the pages re-read what they show of it. */
export const LOGS_UPDATED = "logs-updated";
/** The e-mail poll queued e-mails for the prompt window. */
export const FETCH_PENDING_EMAILS = "fetch-pending-emails";
/**
 * A download that this page started has ended: stored (path), or not (error,
 * in the user's words). Told only to the page that started it.
 */
export const DOWNLOAD_ENDED = "download-ended";

export interface DownloadOutcome {
  name: string;
  path: string | null;
  error: string | null;
}
/**
 * A page dismissed an e-mail; the payload is its id (the conversation id).
 * The pages send it to each other through the host: the host tells no one.
 */
export const EMAIL_DISMISSED = "email-dismissed";

/** Sends an event to the pages of every window, through the host. */
export function emitToPages(event: string, payload: unknown): Promise<null> {
  return invoke<null>("plugin:event|emit", { event, payload });
}
