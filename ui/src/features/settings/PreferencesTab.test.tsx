import { fireEvent, screen } from "@testing-library/react";
import { MotionGlobalConfig } from "framer-motion";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "@/lib/store";
import type { BridgeDouble } from "@/test/bridgeDouble";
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
  useAppStore.setState({ hideWeekends: false, copyIncludesHours: true, appSettings: {} });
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

  it("stays where it was when the host refuses", async () => {
    bridge.on("set_app_setting", () => {
      throw "database is locked";
    });
    await openPage("Preferences");
    fireEvent.click(switchOf("Hourly reminder"));
    await flush();
    expect(switchOf("Hourly reminder")).toHaveAttribute("aria-checked", "true");
    expect(screen.getByText("Work hours")).toBeInTheDocument();
  });
});

describe("work hours", () => {
  it("show the stored texts, an empty one as empty, and the defaults for absent keys", async () => {
    host.settings.work_start = "";
    await openPage("Preferences");
    expect(field("Start").value).toBe("");
    expect(field("End").value).toBe("17:00");
  });

  it("save their value whenever they lose the focus, changed, unchanged or cleared", async () => {
    Object.assign(host.settings, { work_start: "08:00", work_end: "17:00" });
    await openPage("Preferences");
    fireEvent.blur(field("Start"));
    fireEvent.change(field("End"), { target: { value: "18:30" } });
    fireEvent.blur(field("End"));
    fireEvent.change(field("Start"), { target: { value: "" } });
    fireEvent.blur(field("Start"));
    await flush();
    expect(bridge.calls("set_app_setting")).toEqual([
      { key: "work_start", value: "08:00" },
      { key: "work_end", value: "18:30" },
      { key: "work_start", value: "" },
    ]);
  });

  it("keep what was typed when the host refuses it", async () => {
    bridge.on("set_app_setting", () => {
      throw "database is locked";
    });
    await openPage("Preferences");
    fireEvent.change(field("End"), { target: { value: "16:00" } });
    fireEvent.blur(field("End"));
    await flush();
    expect(field("End").value).toBe("16:00");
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
