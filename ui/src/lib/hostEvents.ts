// The host's two events; both carry a null payload.

/** Time was logged: the pages re-read what they show of it. */
export const LOGS_UPDATED = "logs-updated";
/** The e-mail poll queued e-mails for the prompt window. */
export const FETCH_PENDING_EMAILS = "fetch-pending-emails";
