import { act, render } from "@testing-library/react";
import { vi } from "vitest";
import { client, installFakeHost, log, preset, type FakeHost, type HostData } from "./fakeHost";

export const CLIENTS = [
  client(1, "Acme", { nicknames: ["roadrunner"] }),
  client(2, "Globex", { color: "#ec4899" }),
  client(10, "Initech"),
];
export const PRESETS = [
  preset(1, "Admin", { default_duration: 0.5 }),
  preset(2, "Review", { default_duration: 2, default_note: "Code review" }),
  preset(3, "Stand-up", { default_duration: 0.5, default_note: "Stand-up", auto_submit: true }),
];
export const TEMPLATES = [
  { id: 1, content: "Client call", shortcode: "call" },
  { id: 2, content: "Weekly sync meeting", shortcode: "mtg" },
];

export { log };

/** A clipboard that accepts every write; tests read what was written from the returned mock. */
export function mockClipboard() {
  const writeText = vi.fn(async (_text: string) => {});
  Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
  return writeText;
}

export const flush = () => act(() => new Promise<void>((r) => setTimeout(r, 0)));

/** Lets queued promise work finish under fake timers. */
export const settle = () =>
  act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });

/**
 * A fresh document with the Dashboard shown over a fake host: new store and
 * search index (the modules are loaded anew), first load done. Under fake
 * timers set the clock before calling it: the store takes its week from it.
 */
export async function showDashboard(
  data: HostData = {},
  { fakeTimers = false, before }: { fakeTimers?: boolean; before?: (host: FakeHost) => void } = {},
) {
  localStorage.clear(); // the preferences are read when the store is made
  const host = installFakeHost({ clients: CLIENTS, presets: PRESETS, templates: TEMPLATES, ...data });
  before?.(host);
  vi.resetModules();
  const { DashboardPage } = await import("@/features/dashboard/DashboardPage");
  const { useAppStore } = await import("@/lib/store");
  const view = render(<DashboardPage />);
  if (fakeTimers) await settle();
  else await flush();
  return { ...host, ...view, useAppStore };
}
