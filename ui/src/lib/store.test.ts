import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBridge, type BridgeDouble } from "@/test/bridgeDouble";
import type { Client, InternalPreset, NoteTemplate, WeekView } from "./types";
import { fromISODate, toISODate } from "./utils";

const clients: Client[] = [
  { id: 1, name: "Acme", nicknames: ["Roadrunner"], weekly_target: 10, sf_url: null, domain_match: null, color: null },
];
const presets: InternalPreset[] = [
  { id: 2, name: "Admin", default_duration: 0.5, default_note: null, auto_submit: false },
];
const templates: NoteTemplate[] = [{ id: 3, content: "Weekly sync", shortcode: "ws" }];

function week(start: string): WeekView {
  return { week_start: start, week_end: start, days: [], total_hours: 0 };
}

function hostBridge(): BridgeDouble {
  return installBridge({
    get_clients: () => clients,
    get_presets: () => presets,
    get_templates: () => templates,
    get_week_view: (a) => week(a.weekStart as string),
    get_outlook_suggestions: () => [],
    get_app_settings: () => ({ work_start: "08:00" }),
    set_app_setting: () => null,
  });
}

// Each test gets the store and search index of a freshly loaded document.
async function freshStore() {
  vi.resetModules();
  const store = await import("./store");
  const search = await import("./search");
  return { useAppStore: store.useAppStore, search: search.search };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  window.localStorage.clear();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("preferences from local storage", () => {
  it.each([
    // stored hideWeekends, stored copyIncludesHours, read hideWeekends, read copyIncludesHours
    [null, null, false, true],
    ["true", "true", true, true],
    ["false", "false", false, false],
    ["TRUE", "1", false, false],
    ["1", "yes", false, false],
    [" true", "true ", false, false],
  ])("stored %j / %j reads %s / %s", async (hide, copy, wantHide, wantCopy) => {
    if (hide !== null) window.localStorage.setItem("hideWeekends", hide);
    if (copy !== null) window.localStorage.setItem("copyIncludesHours", copy);
    const { useAppStore } = await freshStore();
    expect(useAppStore.getState().hideWeekends).toBe(wantHide);
    expect(useAppStore.getState().copyIncludesHours).toBe(wantCopy);
  });

  it("uses the defaults when storage cannot be reached", async () => {
    const spy = vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("SecurityError");
    });
    const { useAppStore } = await freshStore();
    expect(useAppStore.getState().hideWeekends).toBe(false);
    expect(useAppStore.getState().copyIncludesHours).toBe(true);
    spy.mockRestore();
  });

  it("toggles write true/false texts and read storage only once", async () => {
    const { useAppStore } = await freshStore();
    const s = useAppStore.getState();
    s.toggleHideWeekends();
    expect(window.localStorage.getItem("hideWeekends")).toBe("true");
    expect(useAppStore.getState().hideWeekends).toBe(true);
    s.toggleCopyIncludesHours();
    expect(window.localStorage.getItem("copyIncludesHours")).toBe("false");
    expect(useAppStore.getState().copyIncludesHours).toBe(false);
    // a later write by other code does not reach this store
    window.localStorage.setItem("hideWeekends", "false");
    expect(useAppStore.getState().hideWeekends).toBe(true);
    useAppStore.getState().toggleHideWeekends();
    expect(window.localStorage.getItem("hideWeekends")).toBe("false");
  });

  it("still changes the field when storage refuses the write", async () => {
    const { useAppStore } = await freshStore();
    const spy = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("QuotaExceededError");
    });
    useAppStore.getState().toggleHideWeekends();
    expect(useAppStore.getState().hideWeekends).toBe(true);
    spy.mockRestore();
  });
});

describe("init", () => {
  it("loads lists, the week, then suggestions and settings, once per document", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
    vi.setSystemTime(new Date(2025, 2, 5, 10, 0));
    const bridge = hostBridge();
    const { useAppStore, search } = await freshStore();

    const p = useAppStore.getState().init();
    expect(useAppStore.getState().isLoading).toBe(true);
    await p;
    await flush();
    const s = useAppStore.getState();
    expect(s.isLoading).toBe(false);
    expect(s.clients).toEqual(clients);
    expect(s.presets).toEqual(presets);
    expect(s.templates).toEqual(templates);
    expect(s.weekView).toEqual(week("2025-03-02"));
    expect(s.appSettings).toEqual({ work_start: "08:00" });
    expect(bridge.calls("get_week_view")).toEqual([{ weekStart: "2025-03-02" }]);
    expect(bridge.calls("get_outlook_suggestions")).toEqual([{ date: "2025-03-05" }]);
    // the search index follows the lists
    expect(search("roadrunner").map((r) => r.id)).toEqual([1]);
    expect(search("admin").map((r) => r.type)).toEqual(["preset"]);

    const before = bridge.invoke.mock.calls.length;
    await useAppStore.getState().init();
    await useAppStore.getState().init();
    expect(bridge.invoke.mock.calls.length).toBe(before);

    // hourly re-read of the suggestions, for the then current day
    vi.setSystemTime(new Date(2025, 2, 6, 0, 30));
    vi.advanceTimersByTime(3_600_000);
    await flush();
    expect(bridge.calls("get_outlook_suggestions")).toEqual([{ date: "2025-03-05" }, { date: "2025-03-06" }]);
  });

  it("sets the three lists only when all three reads succeed, and then stops", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const bridge = hostBridge();
    bridge.on("get_templates", () => {
      throw "no such table: note_templates";
    });
    const { useAppStore, search } = await freshStore();

    await expect(useAppStore.getState().init()).rejects.toBe("no such table: note_templates");
    const s = useAppStore.getState();
    expect(s.isLoading).toBe(false);
    expect(s.clients).toEqual([]);
    expect(s.presets).toEqual([]);
    expect(s.weekView).toBeNull();
    expect(search("acme")).toEqual([]);
    expect(bridge.calls("get_week_view")).toEqual([]);

    vi.advanceTimersByTime(3 * 3_600_000);
    await flush();
    expect(bridge.calls("get_outlook_suggestions")).toEqual([]);
    expect(bridge.calls("get_app_settings")).toEqual([]);
    // the once-flag stays set
    await useAppStore.getState().init();
    expect(bridge.calls("get_clients")).toHaveLength(1);
  });

  it("keeps the lists but skips the background loads when the week cannot be read", async () => {
    const bridge = hostBridge();
    bridge.on("get_week_view", () => {
      throw "database is locked";
    });
    const { useAppStore } = await freshStore();
    await expect(useAppStore.getState().init()).rejects.toBe("database is locked");
    await flush();
    const s = useAppStore.getState();
    expect(s.clients).toEqual(clients);
    expect(s.isLoading).toBe(false);
    expect(bridge.calls("get_outlook_suggestions")).toEqual([]);
  });
});

describe("host-backed actions", () => {
  it("refreshWeek passes a failure on and keeps the week", async () => {
    const bridge = hostBridge();
    const { useAppStore } = await freshStore();
    useAppStore.setState({ currentWeekStart: fromISODate("2025-03-02") });
    await useAppStore.getState().refreshWeek();
    bridge.on("get_week_view", () => {
      throw "disk I/O error";
    });
    await expect(useAppStore.getState().refreshWeek()).rejects.toBe("disk I/O error");
    expect(useAppStore.getState().weekView).toEqual(week("2025-03-02"));
  });

  it("reloads rebuild the search index from the new list and the current other list", async () => {
    const bridge = hostBridge();
    const { useAppStore, search } = await freshStore();
    await useAppStore.getState().reloadPresets();
    expect(search("admin")).toHaveLength(1);
    expect(search("acme")).toEqual([]); // clients not loaded yet

    bridge.on("get_clients", () => [{ ...clients[0], id: 8, name: "Initech" }]);
    await useAppStore.getState().reloadClients();
    expect(search("initech").map((r) => r.id)).toEqual([8]);
    expect(search("admin")).toHaveLength(1);

    bridge.on("get_presets", () => {
      throw "gone";
    });
    await expect(useAppStore.getState().reloadPresets()).rejects.toBe("gone");
    expect(useAppStore.getState().presets).toEqual(presets);
    expect(search("admin")).toHaveLength(1);

    await useAppStore.getState().reloadTemplates();
    expect(useAppStore.getState().templates).toEqual(templates);
  });

  it("loadOutlookSuggestions never fails and always clears isSyncing", async () => {
    const bridge = hostBridge();
    const { useAppStore } = await freshStore();
    const suggestion = { id: "s1", subject: "Standup" };
    bridge.on("get_outlook_suggestions", () => [suggestion]);
    const p = useAppStore.getState().loadOutlookSuggestions();
    expect(useAppStore.getState().isSyncing).toBe(true);
    await p;
    expect(useAppStore.getState().isSyncing).toBe(false);
    expect(useAppStore.getState().outlookSuggestions).toEqual([suggestion]);

    bridge.on("get_outlook_suggestions", () => {
      throw "Outlook is not running";
    });
    await expect(useAppStore.getState().loadOutlookSuggestions()).resolves.toBeUndefined();
    expect(useAppStore.getState().outlookSuggestions).toEqual([]);
    expect(useAppStore.getState().isSyncing).toBe(false);
  });

  it("loadAppSettings keeps the old settings on failure; saveAppSetting sets only after success", async () => {
    const bridge = hostBridge();
    const { useAppStore } = await freshStore();
    expect(useAppStore.getState().appSettingsLoaded).toBe(false);
    await useAppStore.getState().loadAppSettings();
    expect(useAppStore.getState().appSettingsLoaded).toBe(true);
    bridge.on("get_app_settings", () => {
      throw "x";
    });
    await expect(useAppStore.getState().loadAppSettings()).resolves.toBeUndefined();
    expect(useAppStore.getState().appSettings).toEqual({ work_start: "08:00" });
    expect(useAppStore.getState().appSettingsLoaded).toBe(true);

    const before = useAppStore.getState().appSettings;
    await useAppStore.getState().saveAppSetting("work_end", "18:00");
    expect(bridge.calls("set_app_setting")).toEqual([{ key: "work_end", value: "18:00" }]);
    expect(useAppStore.getState().appSettings).toEqual({ work_start: "08:00", work_end: "18:00" });
    expect(before).toEqual({ work_start: "08:00" }); // a copy, not a change in place

    bridge.on("set_app_setting", () => {
      throw "readonly database";
    });
    await expect(useAppStore.getState().saveAppSetting("work_end", "19:00")).rejects.toBe("readonly database");
    expect(useAppStore.getState().appSettings.work_end).toBe("18:00");
  });
});

describe("week moves", () => {
  it.each([
    ["2025-03-02", "prev", "2025-02-23"],
    ["2025-03-16", "prev", "2025-03-09"], // across the spring change
    ["2025-03-09", "prev", "2025-03-02"],
    ["2025-03-02", "next", "2025-03-09"],
    ["2025-10-26", "next", "2025-11-02"], // across the autumn change
    ["2025-11-02", "next", "2025-11-09"],
    ["2025-12-28", "next", "2026-01-04"], // across the year end
    ["2026-01-04", "prev", "2025-12-28"],
  ] as const)("from %s, %s goes to %s at midnight and re-reads that week", async (from, dir, to) => {
    const bridge = hostBridge();
    const { useAppStore } = await freshStore();
    useAppStore.setState({ currentWeekStart: fromISODate(from) });
    if (dir === "prev") useAppStore.getState().goToPrevWeek();
    else useAppStore.getState().goToNextWeek();
    const ws = useAppStore.getState().currentWeekStart;
    expect(toISODate(ws)).toBe(to);
    expect([ws.getDay(), ws.getHours(), ws.getMinutes()]).toEqual([0, 0, 0]);
    await flush();
    expect(bridge.calls("get_week_view")).toEqual([{ weekStart: to }]);
    expect(useAppStore.getState().weekView).toEqual(week(to));
  });

  it("keeps the shown week's view when a read of a week left behind answers late", async () => {
    const bridge = hostBridge();
    const { useAppStore } = await freshStore();
    useAppStore.setState({ currentWeekStart: fromISODate("2025-03-02") });
    let answer!: () => void;
    bridge.on("get_week_view", (a) =>
      a.weekStart === "2025-03-02" ? new Promise((r) => (answer = () => r(week("2025-03-02")))) : week(a.weekStart as string),
    );
    const late = useAppStore.getState().refreshWeek();
    expect(useAppStore.getState().weekReads).toEqual(["2025-03-02"]);
    useAppStore.getState().goToNextWeek();
    await flush();
    expect(useAppStore.getState().weekView).toEqual(week("2025-03-09"));
    expect(useAppStore.getState().weekReads).toEqual(["2025-03-02"]);
    answer();
    await late;
    expect(useAppStore.getState().weekView).toEqual(week("2025-03-09"));
    expect(useAppStore.getState().weekReads).toEqual([]);
  });

  it("moves the week even when its read fails, keeping the old week view", async () => {
    const bridge = hostBridge();
    const { useAppStore } = await freshStore();
    useAppStore.setState({ currentWeekStart: fromISODate("2025-03-02"), weekView: week("2025-03-02") });
    bridge.on("get_week_view", () => {
      throw "database is locked";
    });
    useAppStore.getState().goToNextWeek();
    await flush();
    expect(toISODate(useAppStore.getState().currentWeekStart)).toBe("2025-03-09");
    expect(useAppStore.getState().weekView).toEqual(week("2025-03-02"));
  });

  it("starts on the current week's Sunday", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2025, 2, 8, 22, 0));
    const { useAppStore } = await freshStore();
    expect(toISODate(useAppStore.getState().currentWeekStart)).toBe("2025-03-02");
    expect(useAppStore.getState().outlookSidebarOpen).toBe(true);
    useAppStore.getState().toggleOutlookSidebar();
    expect(useAppStore.getState().outlookSidebarOpen).toBe(false);
  });
});

describe("toasts", () => {
  it("assigns its own id, keeps extra fields and removes after 5000 ms by default", async () => {
    vi.useFakeTimers();
    const { useAppStore } = await freshStore();
    const id = useAppStore.getState().addToast({ id: "mine", message: "Logged 1h — Acme", log_id: 4, extra: "kept" });
    expect(id).not.toBe("mine");
    expect(useAppStore.getState().toasts).toEqual([{ id, message: "Logged 1h — Acme", log_id: 4, extra: "kept" }]);
    vi.advanceTimersByTime(4999);
    expect(useAppStore.getState().toasts).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(useAppStore.getState().toasts).toEqual([]);
  });

  it("honours a given duration, 0 and null included", async () => {
    vi.useFakeTimers();
    const { useAppStore } = await freshStore();
    const s = useAppStore.getState();
    const zero = s.addToast({ message: "a", duration: 0 });
    const nul = s.addToast({ message: "b", duration: null });
    const long = s.addToast({ message: "c", duration: 8000 });
    expect(useAppStore.getState().toasts.map((t) => t.id)).toEqual([zero, nul, long]);
    vi.advanceTimersByTime(0);
    expect(useAppStore.getState().toasts.map((t) => t.id)).toEqual([nul, long]);
    vi.advanceTimersByTime(5000);
    expect(useAppStore.getState().toasts.map((t) => t.id)).toEqual([long]);
    vi.advanceTimersByTime(3000);
    expect(useAppStore.getState().toasts).toEqual([]);
  });

  it("keeps the oldest first and lets a closed toast's timer pass harmlessly", async () => {
    vi.useFakeTimers();
    const { useAppStore } = await freshStore();
    const s = useAppStore.getState();
    const a = s.addToast({ message: "first" });
    vi.advanceTimersByTime(1000);
    const b = s.addToast({ message: "second" });
    vi.advanceTimersByTime(1000);
    const c = s.addToast({ message: "third" });
    expect(useAppStore.getState().toasts.map((t) => t.message)).toEqual(["first", "second", "third"]);

    s.removeToast(b);
    expect(useAppStore.getState().toasts.map((t) => t.id)).toEqual([a, c]);
    const snapshot = useAppStore.getState().toasts;
    s.removeToast("not-listed");
    expect(useAppStore.getState().toasts).toBe(snapshot);

    vi.advanceTimersByTime(3000); // a's time
    expect(useAppStore.getState().toasts.map((t) => t.id)).toEqual([c]);
    vi.advanceTimersByTime(1000); // b's time: already gone
    expect(useAppStore.getState().toasts.map((t) => t.id)).toEqual([c]);
    vi.advanceTimersByTime(1000);
    expect(useAppStore.getState().toasts).toEqual([]);
  });
});

describe("a refused write's toast", () => {
  it.each([
    { what: "the host's text as it stands", thrown: "database or disk is full", shown: "database or disk is full" },
    { what: "an error's message", thrown: new TypeError("Load failed"), shown: "Load failed" },
    { what: "any other value as text", thrown: 42, shown: "42" },
    { what: "never an empty toast", thrown: "  ", shown: "The change was not saved." },
    { what: "never an empty toast for an empty error", thrown: new Error(""), shown: "The change was not saved." },
  ])("says $what", async ({ thrown, shown }) => {
    const store = await freshStore();
    const { reported } = await import("./store");
    await expect(reported(Promise.reject(thrown))).rejects.toBe(thrown);
    expect(store.useAppStore.getState().toasts).toEqual([{ id: expect.any(String), message: shown, failure: true }]);
  });

  it("is raised only by a refusal, beside the success toasts, and goes after 5000 ms like them", async () => {
    vi.useFakeTimers();
    const { useAppStore } = await freshStore();
    const { reported } = await import("./store");
    await expect(reported(Promise.resolve({ id: 7 }))).resolves.toEqual({ id: 7 });
    expect(useAppStore.getState().toasts).toEqual([]);
    useAppStore.getState().addToast({ message: "Logged 1h — Acme", log_id: 7 });
    await reported(Promise.reject("database is locked")).catch(() => {});
    expect(useAppStore.getState().toasts.map((t) => [t.message, t.log_id ?? null, t.failure ?? false])).toEqual([
      ["Logged 1h — Acme", 7, false],
      ["database is locked", null, true],
    ]);
    vi.advanceTimersByTime(5000);
    expect(useAppStore.getState().toasts).toEqual([]);
  });

  it("tells a refused setting and leaves the settings as they were", async () => {
    const bridge = hostBridge();
    bridge.on("set_app_setting", () => {
      throw "database or disk is full";
    });
    const { useAppStore } = await freshStore();
    useAppStore.setState({ appSettings: { reminder_enabled: "true" } });
    await expect(useAppStore.getState().saveAppSetting("reminder_enabled", "false")).rejects.toBe(
      "database or disk is full",
    );
    expect(useAppStore.getState().appSettings).toEqual({ reminder_enabled: "true" });
    expect(useAppStore.getState().toasts.map((t) => t.message)).toEqual(["database or disk is full"]);
  });
});

describe("pending e-mails", () => {
  it("adds unless the id is listed and removes every copy of an id", async () => {
    const { useAppStore } = await freshStore();
    const mail = { id: "m1", subject: "Re: plan", matched_client_id: 1, matched_client_name: "Acme", sent_on: "2025-03-05T09:00:00" };
    const s = useAppStore.getState();
    s.addPendingEmail(mail);
    const list = useAppStore.getState().pendingEmails;
    s.addPendingEmail({ ...mail, subject: "other" });
    expect(useAppStore.getState().pendingEmails).toBe(list);
    s.addPendingEmail({ ...mail, id: "m2" });
    useAppStore.setState({ pendingEmails: [...useAppStore.getState().pendingEmails, mail] });
    s.removePendingEmail("m1");
    expect(useAppStore.getState().pendingEmails.map((m) => m.id)).toEqual(["m2"]);
  });
});
