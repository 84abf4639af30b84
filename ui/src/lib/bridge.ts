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
