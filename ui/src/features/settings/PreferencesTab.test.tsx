import { act, fireEvent, screen } from "@testing-library/react";
import { MotionGlobalConfig } from "framer-motion";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "@/lib/store";
import type { BridgeDouble } from "@/test/bridgeDouble";
import { deferred } from "@/test/deferred";
import { failureToasts } from "@/test/failureToasts";
import { field, flush, openPage, installSettingsHost, type SettingsHost } from "@/test/settingsPage";

vi.mock("next/navigation", () => ({
  usePathname: () => "/settings/",
  useRouter: () => ({ push: vi.fn(), replace: vi.fn(), prefetch: vi.fn(), back: vi.fn() }),
}));

let bridge: BridgeDouble;
let host: SettingsHost["state"];

const switchOf = (name: string) => screen.getByRole("switch", { name });
const shown = () =>
  screen.getAllByRole("switch").map((s) => [s.getAttribute("aria-label"), s.getAttribute("aria-checked")]);

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});

beforeEach(() => {
  ({ host, bridge } = installSettingsHost());
  useAppStore.setState({
    hideWeekends: false,
    copyIncludesHours: true,
    appSettings: {},
    appSettingsLoaded: false,
    toasts: [],
  });
});

describe("the host's switches", () => {
  it.each([
    [{}, "true", "true"],
    [{ reminder_enabled: "true", email_notify_enabled: "true" }, "true", "true"],
    [{ reminder_enabled: "false", email_notify_enabled: "false" }, "false", "false"],
    // The host stops the reminder for anything but "true", so these show off.
    [{ reminder_enabled: "0", email_notify_enabled: "FALSE" }, "false", "false"],
    [{ reminder_enabled: "True", email_notify_enabled: "" }, "false", "false"],
  ])("settings %j show the reminder %s and e-mail alerts %s", async (settings, reminder, email) => {
    Object.assign(host.settings, settings);
    await openPage("Preferences");
    expect(switchOf("Hourly reminder")).toHaveAttribute("aria-checked", reminder);
    expect(switchOf("Sent email alerts")).toHaveAttribute("aria-checked", email);
    expect(screen.queryByText("Work hours") !== null).toBe(reminder === "true");
  });

  it("saves the opposite value and moves once the host has taken it", async () => {
    host.settings.reminder_enabled = "0";
    await openPage("Preferences");
    fireEvent.click(switchOf("Hourly reminder"));
    fireEvent.click(switchOf("Sent email alerts"));
    await flush();
    expect(bridge.calls("set_app_setting")).toEqual([
      { key: "reminder_enabled", value: "true" },
      { key: "email_notify_enabled", value: "false" },
    ]);
    expect(shown()).toEqual([
      ["Hide Weekends", "false"],
      ["Include hours in copy", "true"],
      ["Hourly reminder", "true"],
      ["Sent email alerts", "false"],
    ]);
    expect(screen.getByText("Work hours")).toBeInTheDocument();

    fireEvent.click(switchOf("Hourly reminder"));
    await flush();
    expect(bridge.calls("set_app_setting").at(-1)).toEqual({ key: "reminder_enabled", value: "false" });
    expect(screen.queryByText("Work hours")).toBeNull();
    expect(host.settings).toEqual({ reminder_enabled: "false", email_notify_enabled: "false" });
  });

  it("stays where it was when the host refuses, and says why", async () => {
    bridge.on("set_app_setting", () => {
      throw "database is locked";
    });
    await openPage("Preferences");
    fireEvent.click(switchOf("Hourly reminder"));
    await flush();
    expect(switchOf("Hourly reminder")).toHaveAttribute("aria-checked", "true");
    expect(screen.getByText("Work hours")).toBeInTheDocument();
    expect(failureToasts()).toEqual(["database is locked"]);
  });
});

describe("work hours", () => {
  it("show the stored texts, an empty one as empty, and the defaults for absent keys", async () => {
    host.settings.work_start = "";
    await openPage("Preferences");
    expect(field("Start").value).toBe("");
    expect(field("End").value).toBe("17:00");
  });

  it("save their value when they lose the focus changed or cleared, and nothing when unchanged", async () => {
    Object.assign(host.settings, { work_start: "08:00", work_end: "17:00" });
    await openPage("Preferences");
    fireEvent.blur(field("Start"));
    fireEvent.change(field("End"), { target: { value: "18:30" } });
    fireEvent.blur(field("End"));
    fireEvent.change(field("Start"), { target: { value: "" } });
    fireEvent.blur(field("Start"));
    await flush();
    expect(bridge.calls("set_app_setting")).toEqual([
      { key: "work_end", value: "18:30" },
      { key: "work_start", value: "" },
    ]);
  });

  it("keep what was typed when the host refuses it, and say why", async () => {
    bridge.on("set_app_setting", () => {
      throw "database is locked";
    });
    await openPage("Preferences");
    fireEvent.change(field("End"), { target: { value: "16:00" } });
    fireEvent.blur(field("End"));
    await flush();
    expect(field("End").value).toBe("16:00");
    expect(failureToasts()).toEqual(["database is locked"]);
  });
});

describe("a work-hour field left after a glance or an edit", () => {
  // answered: the settings came before the card was shown ("before"), while it
  // was shown and before the field was left ("late"), or never (the read failed).
  // typed: what the user put in the field before leaving it (null: only focused).
  it.each([
    { stored: "8:00", answered: "before", typed: null, shown: "08:00", written: null },
    { stored: "8:00", answered: "before", typed: "08:00", shown: "08:00", written: null },
    { stored: "8:00", answered: "before", typed: "09:00", shown: "09:00", written: "09:00" },
    { stored: "08:00", answered: "before", typed: "", shown: "", written: "" },
    { stored: "", answered: "before", typed: null, shown: "", written: null },
    { stored: "", answered: "before", typed: "07:00", shown: "07:00", written: "07:00" },
    { stored: "25:99", answered: "before", typed: null, shown: "", written: null },
    { stored: "25:99", answered: "before", typed: "10:00", shown: "10:00", written: "10:00" },
    { stored: "9", answered: "before", typed: "00:00", shown: "00:00", written: "00:00" },
    { stored: undefined, answered: "before", typed: null, shown: "08:00", written: null },
    { stored: undefined, answered: "before", typed: "08:00", shown: "08:00", written: null },
    { stored: "07:15", answered: "late", typed: null, shown: "07:15", written: null },
    { stored: "7:5", answered: "late", typed: null, shown: "07:05", written: null },
    { stored: "07:15", answered: "late", typed: "09:00", shown: "09:00", written: "09:00" },
    { stored: "07:15", answered: "never", typed: null, shown: "08:00", written: null },
    { stored: "07:15", answered: "never", typed: "09:30", shown: "09:30", written: "09:30" },
  ])(
    "stored $stored, answered $answered, typed $typed: shows $shown and writes $written",
    async ({ stored, answered, typed, shown, written }) => {
      if (stored !== undefined) host.settings.work_start = stored;
      const reply = { ...host.settings };
      if (answered !== "before") {
        bridge.on("get_app_settings", () => {
          throw "database is locked";
        });
      }
      await openPage("Preferences");
      if (answered !== "before") expect(field("Start").value).toBe("08:00");
      fireEvent.focus(field("Start"));
      if (typed !== null) fireEvent.change(field("Start"), { target: { value: typed } });
      if (answered === "late") {
        bridge.on("get_app_settings", () => reply);
        await act(() => useAppStore.getState().loadAppSettings());
      }
      fireEvent.blur(field("Start"));
      await flush();
      expect(field("Start").value).toBe(shown);
      expect(bridge.calls("set_app_setting")).toEqual(written === null ? [] : [{ key: "work_start", value: written }]);
    },
  );

  // The host takes saves one at a time, behind whatever it is busy with: each step either leaves
  // the field with a time typed (or cleared) or has the host refuse the oldest save still
  // waiting; the saves left are taken at the end. The field compares with what it last sent.
  it.each([
    { stored: "08:00", answered: "before", steps: "09:00, 08:00", written: ["09:00", "08:00"], ends: "08:00" },
    { stored: "08:00", answered: "before", steps: "cleared, 08:00", written: ["", "08:00"], ends: "08:00" },
    { stored: "08:00", answered: "before", steps: "09:00, 09:00", written: ["09:00"], ends: "09:00" },
    { stored: "08:00", answered: "before", steps: "09:00, refused, 08:00", written: ["09:00"], ends: "08:00" },
    {
      stored: "08:00",
      answered: "before",
      steps: "09:00, refused, 09:00",
      written: ["09:00", "09:00"],
      ends: "09:00",
    },
    {
      stored: "08:00",
      answered: "before",
      steps: "09:00, 10:00, refused, 10:00",
      written: ["09:00", "10:00"],
      ends: "10:00",
    },
    { stored: "07:15", answered: "never", steps: "09:00, 09:00", written: ["09:00"], ends: "09:00" },
  ])(
    "stored $stored, answered $answered, left as $steps while saves wait: writes $written and the host ends with $ends",
    async ({ stored, answered, steps, written, ends }) => {
      host.settings.work_start = stored;
      if (answered === "never") {
        bridge.on("get_app_settings", () => {
          throw "database is locked";
        });
      }
      const waiting: ReturnType<typeof deferred<void>>[] = [];
      bridge.on("set_app_setting", (a) => {
        const turn = deferred<void>();
        waiting.push(turn);
        return turn.promise.then(() => {
          host.settings[a.key as string] = a.value as string;
          return null;
        });
      });
      await openPage("Preferences");
      for (const step of steps.split(", ")) {
        if (step === "refused") {
          await act(async () => waiting.shift()!.reject("database is locked"));
          continue;
        }
        fireEvent.focus(field("Start"));
        fireEvent.change(field("Start"), { target: { value: step === "cleared" ? "" : step } });
        fireEvent.blur(field("Start"));
        await flush();
      }
      for (const turn of waiting.splice(0)) await act(async () => turn.resolve());
      await flush();
      expect(bridge.calls("set_app_setting")).toEqual(written.map((value) => ({ key: "work_start", value })));
      expect(host.settings.work_start).toBe(ends);
      expect(field("Start").value).toBe(ends);
    },
  );

  it("with the stored texts 8:00 and 16:30 shows 08:00 and 16:30, and a visit to both fields keeps them", async () => {
    Object.assign(host.settings, { work_start: "8:00", work_end: "16:30" });
    await openPage("Preferences");
    expect([field("Start").value, field("End").value]).toEqual(["08:00", "16:30"]);
    for (const label of ["Start", "End", "Start"]) {
      fireEvent.focus(field(label));
      fireEvent.blur(field(label));
    }
    await flush();
    expect(bridge.calls("set_app_setting")).toEqual([]);
    expect(host.settings).toEqual({ work_start: "8:00", work_end: "16:30" });
  });

  it("counts a value put in without an input event (as an automation tool clears) as a change", async () => {
    host.settings.work_end = "17:00";
    await openPage("Preferences");
    field("End").value = "";
    fireEvent.blur(field("End"));
    await flush();
    expect(bridge.calls("set_app_setting")).toEqual([{ key: "work_end", value: "" }]);
  });

  it("is written again only when changed from what it last saved", async () => {
    host.settings.work_end = "17:00";
    await openPage("Preferences");
    fireEvent.change(field("End"), { target: { value: "18:00" } });
    fireEvent.blur(field("End"));
    await flush();
    fireEvent.focus(field("End"));
    fireEvent.blur(field("End"));
    fireEvent.change(field("End"), { target: { value: "17:00" } });
    fireEvent.blur(field("End"));
    await flush();
    expect(bridge.calls("set_app_setting")).toEqual([
      { key: "work_end", value: "18:00" },
      { key: "work_end", value: "17:00" },
    ]);
  });
});

describe("a work hour typed as people type it", () => {
  const alerts = () => screen.queryAllByRole("alert").map((a) => a.textContent);

  it.each([
    { label: "Start", typed: "0930", shown: "09:30", written: "09:30" },
    { label: "Start", typed: "930", shown: "09:30", written: "09:30" },
    { label: "Start", typed: "9:30", shown: "09:30", written: "09:30" },
    { label: "Start", typed: "09:30", shown: "09:30", written: "09:30" },
    { label: "End", typed: "1815", shown: "18:15", written: "18:15" },
    { label: "End", typed: "17", shown: "17:00", written: null },
    { label: "Start", typed: "0800", shown: "08:00", written: null },
    { label: "Start", typed: "25:00", shown: "25:00", written: null, refused: true },
    { label: "End", typed: "9:75", shown: "9:75", written: null, refused: true },
    { label: "End", typed: "half past nine", shown: "half past nine", written: null, refused: true },
  ])(
    "$label typed $typed shows $shown on leaving and writes $written",
    async ({ label, typed, shown, written, refused = false }) => {
      Object.assign(host.settings, { work_start: "08:00", work_end: "17:00" });
      await openPage("Preferences");
      fireEvent.focus(field(label));
      fireEvent.change(field(label), { target: { value: typed } });
      fireEvent.blur(field(label));
      await flush();
      expect(field(label).value).toBe(shown);
      const key = label === "Start" ? "work_start" : "work_end";
      expect(bridge.calls("set_app_setting")).toEqual(written === null ? [] : [{ key, value: written }]);
      expect(host.settings).toEqual({ work_start: "08:00", work_end: "17:00", ...(written && { [key]: written }) });
      expect(field(label)).toHaveAttribute("aria-invalid", String(refused));
      expect(alerts()).toEqual(refused ? [`${label}: not a time, type it as HH:MM`] : []);
    },
  );

  it("takes a refused field's next time, and says nothing more once it is typed again", async () => {
    host.settings.work_end = "17:00";
    await openPage("Preferences");
    fireEvent.change(field("End"), { target: { value: "2400" } });
    fireEvent.blur(field("End"));
    await flush();
    expect(alerts()).toHaveLength(1);
    fireEvent.change(field("End"), { target: { value: "1830" } });
    expect(alerts()).toEqual([]);
    fireEvent.blur(field("End"));
    await flush();
    expect(bridge.calls("set_app_setting")).toEqual([{ key: "work_end", value: "18:30" }]);
    expect(field("End").value).toBe("18:30");
  });

  it("selects its text when focused, so that what is typed replaces it", async () => {
    await openPage("Preferences");
    fireEvent.mouseDown(field("Start"));
    expect(document.activeElement).toBe(field("Start"));
    expect([field("Start").selectionStart, field("Start").selectionEnd]).toEqual([0, 5]);
  });

  it.each([
    { caret: 0, key: "ArrowUp", shown: "09:00", selected: [0, 2] },
    { caret: 1, key: "ArrowDown", shown: "07:00", selected: [0, 2] },
    { caret: 4, key: "ArrowUp", shown: "08:01", selected: [3, 5] },
    { caret: 5, key: "ArrowDown", shown: "08:59", selected: [3, 5] },
  ])("$key with the caret at $caret shows $shown and saves it on leaving", async ({ caret, key, shown, selected }) => {
    host.settings.work_start = "08:00";
    await openPage("Preferences");
    field("Start").focus();
    field("Start").setSelectionRange(caret, caret);
    fireEvent.keyDown(field("Start"), { key });
    expect(field("Start").value).toBe(shown);
    expect([field("Start").selectionStart, field("Start").selectionEnd]).toEqual(selected);
    fireEvent.blur(field("Start"));
    await flush();
    expect(bridge.calls("set_app_setting")).toEqual([{ key: "work_start", value: shown }]);
  });

  it("leaves a cleared field or one that is no time as it is on an arrow key", async () => {
    host.settings.work_start = "";
    host.settings.work_end = "17:00";
    await openPage("Preferences");
    fireEvent.change(field("End"), { target: { value: "late" } });
    for (const label of ["Start", "End"]) fireEvent.keyDown(field(label), { key: "ArrowUp" });
    expect([field("Start").value, field("End").value]).toEqual(["", "late"]);
  });
});

describe("display preferences", () => {
  it("switch at once and are written to local storage", async () => {
    await openPage("Preferences");
    expect(screen.getByText("2.25 hrs - note text").className).toContain("font-mono");
    fireEvent.click(switchOf("Hide Weekends"));
    fireEvent.click(switchOf("Include hours in copy"));
    expect(switchOf("Hide Weekends")).toHaveAttribute("aria-checked", "true");
    expect(switchOf("Include hours in copy")).toHaveAttribute("aria-checked", "false");
    expect([localStorage.getItem("hideWeekends"), localStorage.getItem("copyIncludesHours")]).toEqual([
      "true",
      "false",
    ]);
    expect(bridge.calls("set_app_setting")).toEqual([]);
  });
});
