import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "@/lib/store";
import { installBridge, type BridgeDouble } from "@/test/bridgeDouble";
import { applyLocalPrefs, backupFileName, offerDownload, refreshAfterImport } from "./backup";

describe("the backup file name", () => {
  const zone = process.env.TZ;
  afterEach(() => {
    process.env.TZ = zone;
  });

  // The date is the universal one, so late evenings west of UTC and early mornings east of it
  // name the neighbouring day.
  it.each([
    // zone, its offset behind UTC in minutes, local time, name
    ["America/New_York", 300, [2026, 11, 15, 23, 30], "billowmere_backup_2026-12-16.zyl"],
    ["America/New_York", 300, [2026, 11, 31, 23, 30], "billowmere_backup_2027-01-01.zyl"],
    ["America/New_York", 300, [2026, 11, 15, 18, 59], "billowmere_backup_2026-12-15.zyl"],
    ["Europe/Berlin", -60, [2026, 11, 15, 0, 30], "billowmere_backup_2026-12-14.zyl"],
    ["Asia/Tokyo", -540, [2027, 0, 1, 8, 59], "billowmere_backup_2026-12-31.zyl"],
    ["Asia/Tokyo", -540, [2027, 0, 1, 9, 0], "billowmere_backup_2027-01-01.zyl"],
    ["UTC", 0, [2026, 11, 15, 23, 59], "billowmere_backup_2026-12-15.zyl"],
  ] as const)("in %s (%s min behind UTC) at local %j it is %s", (tz, behind, [y, mo, d, h, mi], name) => {
    process.env.TZ = tz;
    const local = new Date(y, mo, d, h, mi);
    expect(local.getTimezoneOffset()).toBe(behind); // the zone really is in force
    expect(backupFileName(local)).toBe(name);
  });
});

describe("the display preferences of an import", () => {
  beforeEach(() => {
    localStorage.clear();
  });
  const stored = () => [localStorage.getItem("hideWeekends"), localStorage.getItem("copyIncludesHours")];

  it.each([
    ["both booleans", { hideWeekends: true, copyIncludesHours: false }, ["true", "false"]],
    ["the other way round", { copyIncludesHours: true, hideWeekends: false }, ["false", "true"]],
    ["one missing", { hideWeekends: true }, ["true", null]],
    ["texts", { hideWeekends: "true", copyIncludesHours: "false" }, [null, null]],
    ["numbers", { hideWeekends: 1, copyIncludesHours: 0 }, [null, null]],
    ["null members", { hideWeekends: null, copyIncludesHours: null }, [null, null]],
    ["an empty object", {}, [null, null]],
    ["null", null, [null, null]],
    ["a number", 3, [null, null]],
    ["a text", "hideWeekends", [null, null]],
    ["true", true, [null, null]],
    ["a list", [true, false], [null, null]],
  ])("%s write %j", (_what, prefs, expected) => {
    applyLocalPrefs(prefs);
    expect(stored()).toEqual(expected);
  });

  it("leaves earlier values in place when a member is of another kind", () => {
    localStorage.setItem("hideWeekends", "true");
    localStorage.setItem("copyIncludesHours", "true");
    applyLocalPrefs({ hideWeekends: "no", copyIncludesHours: false });
    expect(stored()).toEqual(["true", "false"]);
  });

  it("goes on past a storage that refuses writes", () => {
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(() => applyLocalPrefs({ hideWeekends: true, copyIncludesHours: false })).not.toThrow();
    expect(setItem).toHaveBeenCalledTimes(2);
  });

  it("reaches local storage only, not the store's values in use", () => {
    const before = useAppStore.getState();
    applyLocalPrefs({ hideWeekends: !before.hideWeekends, copyIncludesHours: !before.copyIncludesHours });
    const after = useAppStore.getState();
    expect([after.hideWeekends, after.copyIncludesHours]).toEqual([before.hideWeekends, before.copyIncludesHours]);
  });
});

describe("handing a file to the web view", () => {
  it("clicks a link carrying the file and its name, then removes the link and releases the address", async () => {
    const blobs: Blob[] = [];
    const create = vi.fn((b: Blob) => {
      blobs.push(b);
      return "blob:billowmere://localhost/1";
    });
    const revoke = vi.fn();
    Object.assign(URL, { createObjectURL: create, revokeObjectURL: revoke });
    const clicked: { href: string; download: string; attached: boolean }[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push({ href: this.href, download: this.download, attached: document.body.contains(this) });
    });

    const text = '{\n  "zyl_version": 1,\n  "app": "Billowmere — café"\n}';
    offerDownload(text, "billowmere_backup_2026-12-15.zyl");

    expect(clicked).toEqual([
      { href: "blob:billowmere://localhost/1", download: "billowmere_backup_2026-12-15.zyl", attached: true },
    ]);
    expect(document.querySelectorAll("a")).toHaveLength(0);
    expect(revoke).toHaveBeenCalledWith("blob:billowmere://localhost/1");
    expect(blobs[0].type).toBe("application/octet-stream");
    expect([...new Uint8Array(await blobs[0].arrayBuffer())]).toEqual([...new TextEncoder().encode(text)]);
  });
});

describe("after an import", () => {
  let bridge: BridgeDouble;
  beforeEach(() => {
    bridge = installBridge({
      get_clients: () => [],
      get_presets: () => [],
      get_templates: () => [],
      get_app_settings: () => ({ work_start: "07:00" }),
      get_week_view: (a) => ({ week_start: a.weekStart, week_end: a.weekStart, days: [], total_hours: 0 }),
      get_outlook_suggestions: () => [],
    });
    useAppStore.setState({ toasts: [] });
  });

  it("drops the toasts that offer UNDO, keeps the others and re-reads everything the pages hold", async () => {
    const { addToast } = useAppStore.getState();
    addToast({ message: "Logged 1h — Acme", log_id: 7 });
    addToast({ message: "Email times updated" });
    addToast({ message: "Logged 2h — Admin", log_id: 0 });
    await refreshAfterImport();
    expect(useAppStore.getState().toasts.map((t) => t.message)).toEqual(["Email times updated"]);
    for (const cmd of ["get_clients", "get_presets", "get_templates", "get_app_settings", "get_week_view",
      "get_outlook_suggestions"]) {
      expect(bridge.calls(cmd), cmd).toHaveLength(1);
    }
    expect(useAppStore.getState().appSettings).toEqual({ work_start: "07:00" });
  });

  it("ends without failing when the re-reads fail", async () => {
    for (const cmd of ["get_clients", "get_presets", "get_templates", "get_app_settings", "get_week_view"]) {
      bridge.on(cmd, () => {
        throw "database is locked";
      });
    }
    await expect(refreshAfterImport()).resolves.toBeUndefined();
  });
});
