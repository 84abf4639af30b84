// The only module that touches the host's bridge object. The shell injects it
// at document start; tests install a double under the same name.

export interface HostEvent<T = unknown> {
  event: string;
  payload: T;
  [extra: string]: unknown;
}

export type EventHandler<T = unknown> = (event: HostEvent<T>) => void;
export type Unlisten = () => void;

export interface Bridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: EventHandler): Promise<Unlisten>;
  /** A Blob or buffer payload travels as its bytes; a JSON answer comes parsed, any other as a Blob. */
  invokeBytes?(cmd: string, payload: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    __BILLOWMERE__?: Bridge;
  }
}

export const BRIDGE_MISSING = "The host bridge is not available";

function bridge(): Bridge | undefined {
  return typeof window === "undefined" ? undefined : window.__BILLOWMERE__;
}

/** Calls a host command; resolves with its result, rejects with its error text. */
export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const b = bridge();
  if (!b) return Promise.reject(BRIDGE_MISSING);
  try {
    return b.invoke(cmd, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

/**
 * Calls a host command with a file's bytes instead of JSON (the backup): a
 * Blob payload is sent as it is, anything else as JSON. Resolves with the
 * parsed JSON answer or a Blob of any other; rejects with the error text.
 */
export function invokeBytes<T>(cmd: string, payload: unknown): Promise<T> {
  const b = bridge();
  if (!b?.invokeBytes) return Promise.reject(BRIDGE_MISSING);
  try {
    return b.invokeBytes(cmd, payload) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

/** Subscribes to a host event; resolves with the function that ends the subscription. */
export function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
  const b = bridge();
  if (!b) return Promise.reject(BRIDGE_MISSING);
  try {
    return b.listen(event, handler as EventHandler);
  } catch (e) {
    return Promise.reject(e);
  }
}
