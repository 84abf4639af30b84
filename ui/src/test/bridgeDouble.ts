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

  // Every call's command and arguments, as the host's command receives them.
  const received: [string, Record<string, unknown>][] = [];
  const handle = (cmd: string, args: Record<string, unknown>) => {
    received.push([cmd, args]);
    const h = table[cmd];
    if (!h) throw `Command ${cmd} not found`;
    return h(args);
  };
  const invoke = vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => handle(cmd, args));
  // As the host takes a call of bytes: a file is import_data's content, read
  // as text as File.text() reads it; export_data's text comes back as a file.
  const invokeBytes = vi.fn(async (cmd: string, payload: unknown) => {
    const args = payload instanceof Blob ? { content: await payload.text() } : (payload as Record<string, unknown>);
    const answer = await handle(cmd, args);
    return cmd === "export_data" ? new Blob([answer as string], { type: "application/octet-stream" }) : answer;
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

  const bridge: Bridge = { invoke, listen, invokeBytes };
  window.__BILLOWMERE__ = bridge;

  return {
    invoke,
    invokeBytes,
    listen,
    unlisten,
    /** Replace or add command handlers. */
    on(cmd: string, h: CommandHandler) {
      table[cmd] = h;
    },
    /** The handler that answers `cmd` now, to wrap it. */
    handler(cmd: string): CommandHandler {
      return table[cmd];
    },
    emit(event: string, payload: unknown = null) {
      for (const h of handlers.get(event) ?? []) h({ event, payload, id: 0 });
    },
    listenerCount(event: string) {
      return handlers.get(event)?.size ?? 0;
    },
    /** The arguments of each call of `cmd`, whichever way it travelled. */
    calls(cmd: string) {
      return received.filter((c) => c[0] === cmd).map((c) => c[1]);
    },
  };
}

export type BridgeDouble = ReturnType<typeof installBridge>;

/** A host error: the bridge rejects with the text itself, not an Error. */
export function hostError(text: string): never {
  throw text;
}
