import { vi } from "vitest";
import type { Bridge, EventHandler } from "@/lib/bridge";

export type CommandHandler = (args: Record<string, unknown>) => unknown;

/**
 * A stand-in for the host's bridge: commands answer from a table (a handler
 * that throws rejects with that value, as the host rejects with plain text),
 * and events can be sent to whatever the page subscribed.
 */
export function installBridge(commands: Record<string, CommandHandler> = {}) {
  const handlers = new Map<string, Set<EventHandler>>();
  const table: Record<string, CommandHandler> = { ...commands };

  const invoke = vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
    const h = table[cmd];
    if (!h) throw `Command ${cmd} not found`;
    return h(args);
  });
  const unlisten = vi.fn();
  const listen = vi.fn(async (event: string, handler: EventHandler) => {
    if (!handlers.has(event)) handlers.set(event, new Set());
    handlers.get(event)!.add(handler);
    return () => {
      unlisten(event);
      handlers.get(event)?.delete(handler);
    };
  });

  const bridge: Bridge = { invoke, listen };
  window.__BILLOWMERE__ = bridge;

  return {
    invoke,
    listen,
    unlisten,
    /** Replace or add command handlers. */
    on(cmd: string, h: CommandHandler) {
      table[cmd] = h;
    },
    emit(event: string, payload: unknown = null) {
      for (const h of handlers.get(event) ?? []) h({ event, payload, id: 0 });
    },
    listenerCount(event: string) {
      return handlers.get(event)?.size ?? 0;
    },
    calls(cmd: string) {
      return invoke.mock.calls.filter((c) => c[0] === cmd).map((c) => c[1]);
    },
  };
}

export type BridgeDouble = ReturnType<typeof installBridge>;

/** A host error: the bridge rejects with the text itself, not an Error. */
export function hostError(text: string): never {
  throw text;
}
