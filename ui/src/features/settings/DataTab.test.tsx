import { act, fireEvent, screen } from "@testing-library/react";
import { MotionGlobalConfig } from "framer-motion";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "@/lib/store";
import type { BridgeDouble } from "@/test/bridgeDouble";
import { expectFocusBackOnceEnabled } from "@/test/blurOnDisable";
import { deferred } from "@/test/deferred";
import { button, flush, openPage, installSettingsHost, type SettingsHost } from "@/test/settingsPage";

vi.mock("next/navigation", () => ({
  usePathname: () => "/settings/",
  useRouter: () => ({ push: vi.fn(), replace: vi.fn(), prefetch: vi.fn(), back: vi.fn() }),
}));

let bridge: BridgeDouble;
let host: SettingsHost["state"];
let downloads: { name: string; blob: Blob }[];
// How the host's download handling ends each download: told to the page a moment after the hand-over, or held (null).
let ending: ((name: string) => { path: string | null; error: string | null }) | null;

const status = () => screen.queryByRole("status")?.textContent ?? null;
const outlookCard = () => screen.getByTestId("outlook-status").textContent;
const chooser = () => screen.getByTestId("import-file") as HTMLInputElement;
function choose(file: File) {
  fireEvent.change(chooser(), { target: { files: [file] } });
}

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});

beforeEach(() => {
  ({ host, bridge } = installSettingsHost());
  useAppStore.setState({ toasts: [], hideWeekends: true, copyIncludesHours: false });
  downloads = [];
  const blobs = new Map<string, Blob>();
  Object.assign(URL, {
    createObjectURL: (b: Blob) => {
      const url = `blob:billowmere://localhost/${blobs.size}`;
      blobs.set(url, b);
      return url;
    },
    revokeObjectURL: (url: string) => blobs.delete(url),
  });
  ending = (name) => ({ path: `/home/me/Downloads/${name}`, error: null });
  vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
    const name = this.download;
    downloads.push({ name, blob: blobs.get(this.href)! });
    const end = ending;
    if (end) queueMicrotask(() => bridge.emit("download-ended", { name, ...end(name) }));
  });
});

afterEach(() => {
  vi.useRealTimers();
});

describe("Outlook status", () => {
  it.each([
    ["classic", "Classic Outlook detectedCalendar and email integration fully available."],
    [
      "new",
      "New Outlook detectedCalendar suggestions work via Windows Calendar sync. Sent-email detection requires " +
        "Classic Outlook — email popup notifications are unavailable.",
    ],
    ["none", "Outlook not runningStart Outlook to enable calendar and email features."],
    ["olk", "Outlook not runningStart Outlook to enable calendar and email features."],
  ])("%s shows its card", async (answer, text) => {
    bridge.on("get_outlook_type", () => answer);
    await openPage("Data");
    expect(outlookCard()).toBe(text);
  });

  it("shows the card for none when the check fails", async () => {
    bridge.on("get_outlook_type", () => {
      throw "Command get_outlook_type not found";
    });
    await openPage("Data");
    expect(outlookCard()).toBe("Outlook not runningStart Outlook to enable calendar and email features.");
  });

  it("detects until a slow check answers, as the host does with none after its time-out", async () => {
    const g = deferred();
    bridge.on("get_outlook_type", async () => {
      await g.promise;
      return "none";
    });
    await openPage("Data");
    expect(outlookCard()).toBe("Detecting Outlook...");
    expect(screen.getByTestId("outlook-status").querySelector("svg")).toHaveClass("animate-spin");
    g.resolve(undefined);
    await flush();
    expect(outlookCard()).toBe("Outlook not runningStart Outlook to enable calendar and email features.");
  });

  it("asks again when the tab is shown again before an answer, and not once one has come", async () => {
    const first = deferred();
    let calls = 0;
    bridge.on("get_outlook_type", async () => {
      calls++;
      if (calls === 1) {
        await first.promise;
        return "new";
      }
      return "classic";
    });
    await openPage("Data");
    fireEvent.click(screen.getByRole("tab", { name: "Clients" }));
    fireEvent.click(screen.getByRole("tab", { name: "Data" }));
    await flush();
    expect(calls).toBe(2);
    expect(outlookCard()).toMatch(/^Classic Outlook detected/);
    first.resolve(undefined);
    await flush();
    expect(outlookCard()).toMatch(/^New Outlook detected/); // the last answer wins

    fireEvent.click(screen.getByRole("tab", { name: "Presets" }));
    fireEvent.click(screen.getByRole("tab", { name: "Data" }));
    await flush();
    expect(calls).toBe(2);
  });
});

describe("export", () => {
  it("hands the host's text unchanged to the web view under the UTC date's name", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2026-12-16T03:30:00Z")); // 22:30 on the 15th in New York
    const text = '{\n  "zyl_version": 1,\n  "app": "Billowmere",\n  "note": "café — ünïcode"\n}';
    bridge.on("export_data", () => text);
    await openPage("Data");
    fireEvent.click(button("Export .zyl"));
    await flush();
    expect(bridge.calls("export_data")).toEqual([{ localPrefs: { hideWeekends: true, copyIncludesHours: false } }]);
    expect(Object.keys(bridge.calls("export_data")[0]!.localPrefs as object)).toEqual([
      "hideWeekends",
      "copyIncludesHours",
    ]);
    expect(downloads.map((d) => d.name)).toEqual(["billowmere_backup_2026-12-16.zyl"]);
    expect(await downloads[0].blob.text()).toBe(text);
    expect(status()).toBe("Backup downloaded successfully.");
  });

  it("fetches the file as bytes and downloads those very bytes, with nothing through the JSON call", async () => {
    bridge.on("export_data", () => '{"app": "Billowmere — café"}');
    await openPage("Data");
    fireEvent.click(button("Export .zyl"));
    await flush();
    expect(bridge.invokeBytes).toHaveBeenCalledTimes(1);
    expect(bridge.invoke.mock.calls.filter((c) => c[0] === "export_data")).toEqual([]);
    const sent = (await bridge.invokeBytes.mock.results[0].value) as Blob;
    expect(downloads).toHaveLength(1);
    expect(new Uint8Array(await downloads[0].blob.arrayBuffer())).toEqual(new Uint8Array(await sent.arrayBuffer()));
    expect(downloads[0].blob.type).toBe("application/octet-stream");
  });

  it("says it succeeded only once the host has stored the file", async () => {
    ending = null;
    bridge.on("export_data", () => "{}");
    await openPage("Data");
    fireEvent.click(button("Export .zyl"));
    await flush();
    expect(downloads).toHaveLength(1);
    expect(status()).toBeNull();
    expect(button("Export .zyl")).toBeDisabled();
    expect(bridge.listenerCount("download-ended")).toBe(1);
    await act(async () => {
      bridge.emit("download-ended", { name: downloads[0].name, path: "/home/me/Downloads/x.zyl", error: null });
    });
    await flush();
    expect(status()).toBe("Backup downloaded successfully.");
    expect(button("Export .zyl")).toBeEnabled();
    expect(bridge.listenerCount("download-ended")).toBe(0);
  });

  it("gives the focus back to Export once it is enabled again, though the engine took it off meanwhile", async () => {
    ending = null;
    bridge.on("export_data", () => "{}");
    await openPage("Data");
    await expectFocusBackOnceEnabled(
      () => button("Export .zyl"),
      () => bridge.emit("download-ended", { name: downloads[0].name, path: "/home/me/Downloads/x.zyl", error: null }),
    );
    expect(status()).toBe("Backup downloaded successfully.");
  });

  it("says why the host could not store the file, and nothing of success", async () => {
    ending = () => ({ path: null, error: "The disk is full" });
    bridge.on("export_data", () => "{}");
    await openPage("Data");
    fireEvent.click(button("Export .zyl"));
    await flush();
    expect(downloads).toHaveLength(1);
    expect(status()).toBe("Export failed: The disk is full");
    expect(screen.queryByText("Backup downloaded successfully.")).toBeNull();
    expect(button("Export .zyl")).toBeEnabled();
    expect(bridge.listenerCount("download-ended")).toBe(0);

    // The next export that is stored says so.
    ending = (name) => ({ path: `/home/me/Downloads/${name}`, error: null });
    fireEvent.click(button("Export .zyl"));
    await flush();
    expect(status()).toBe("Backup downloaded successfully.");
  });

  it("says why it failed and disables both buttons while it runs", async () => {
    const g = deferred();
    bridge.on("export_data", async () => {
      await g.promise;
      throw "database is locked";
    });
    await openPage("Data");
    fireEvent.click(button("Export .zyl"));
    await flush();
    expect(button("Export .zyl")).toBeDisabled();
    expect(button("Import .zyl")).toBeDisabled();
    g.resolve(undefined);
    await flush();
    expect(status()).toBe("Export failed: database is locked");
    expect(downloads).toEqual([]);
    expect(button("Import .zyl")).toBeEnabled();
  });
});

describe("import", () => {
  const backup = (text = '{"zyl_version":1}') => new File([text], "billowmere_backup_2026-12-15.zyl");

  it("hands the chosen file's text to the host, then takes over its data and preferences", async () => {
    bridge.on("import_data", () => {
      host.clients = [{ id: 3, name: "Imported", nicknames: [], weekly_target: 5, sf_url: null, domain_match: null,
        color: null }];
      host.settings = { work_start: "06:00" };
      return { local_prefs: { copyIncludesHours: true, hideWeekends: false } };
    });
    const { addToast } = useAppStore.getState();
    addToast({ message: "Logged 1h — Acme", log_id: 12 });
    addToast({ message: "Email times updated" });
    await openPage("Data");
    const weekReads = bridge.calls("get_week_view").length;
    const suggestionReads = bridge.calls("get_outlook_suggestions").length;

    choose(backup('{"zyl_version": 1, "app": "Billowmere — café"}'));
    await flush();
    expect(bridge.calls("import_data")).toEqual([{ content: '{"zyl_version": 1, "app": "Billowmere — café"}' }]);
    expect(status()).toBe("Import complete. All data restored.");
    expect(useAppStore.getState().clients.map((c) => c.name)).toEqual(["Imported"]);
    expect(useAppStore.getState().appSettings).toEqual({ work_start: "06:00" });
    expect(bridge.calls("get_week_view").length).toBe(weekReads + 1);
    expect(bridge.calls("get_outlook_suggestions").length).toBe(suggestionReads + 1);
    expect(useAppStore.getState().toasts.map((t) => t.message)).toEqual(["Email times updated"]);
    expect([localStorage.getItem("hideWeekends"), localStorage.getItem("copyIncludesHours")]).toEqual([
      "false",
      "true",
    ]);
    // The values in use stay until the document is loaded again.
    expect(useAppStore.getState().hideWeekends).toBe(true);
    expect(chooser().value).toBe("");
  });

  it("gives the focus back to Import once it is enabled again, though the engine took it off meanwhile", async () => {
    const answer = deferred();
    bridge.on("import_data", async () => {
      await answer.promise;
      return { local_prefs: null };
    });
    await openPage("Data");
    vi.spyOn(chooser(), "click").mockImplementation(() => {});
    await expectFocusBackOnceEnabled(
      () => button("Import .zyl"),
      () => answer.resolve(undefined),
      () => {
        fireEvent.click(button("Import .zyl"));
        choose(backup());
      },
    );
    await flush();
    expect(status()).toBe("Import complete. All data restored.");
  });

  it("hands the file itself to the host, which reads it as text, a byte-order mark or broken bytes included", async () => {
    bridge.on("import_data", () => ({ local_prefs: null }));
    await openPage("Data");
    const file = new File([new Uint8Array([0xef, 0xbb, 0xbf, 0x7b, 0xc3, 0x7d])], "odd.zyl");
    choose(file);
    await flush();
    expect(bridge.invokeBytes.mock.calls).toHaveLength(1);
    expect(bridge.invokeBytes.mock.calls[0][0]).toBe("import_data");
    expect(bridge.invokeBytes.mock.calls[0][1]).toBe(file);
    expect(bridge.invoke.mock.calls.filter((c) => c[0] === "import_data")).toEqual([]);
    expect(status()).toBe("Import complete. All data restored.");
  });

  it("reports success while the calendar suggestions, which can hold the host for long, are still read", async () => {
    bridge.on("import_data", () => ({ local_prefs: null }));
    await openPage("Data");
    const outlook = deferred();
    bridge.on("get_outlook_suggestions", () => outlook.promise);
    choose(backup());
    await flush();
    expect(status()).toBe("Import complete. All data restored.");
    expect(button("Import .zyl")).toBeEnabled();
    expect(useAppStore.getState().isSyncing).toBe(true);
    outlook.resolve([]);
    await flush();
    expect(useAppStore.getState().isSyncing).toBe(false);
  });

  it("reports success although a re-read fails, since the data were replaced", async () => {
    bridge.on("import_data", () => ({ local_prefs: null }));
    await openPage("Data");
    bridge.on("get_clients", () => {
      throw "disk I/O error";
    });
    choose(backup());
    await flush();
    expect(status()).toBe("Import complete. All data restored.");
    expect(localStorage.length).toBe(0);
  });

  it("shows the host's refusal and changes nothing, then imports the same file chosen again", async () => {
    bridge.on("import_data", () => {
      throw "Invalid .zyl file: EOF while parsing a value at line 1 column 0";
    });
    useAppStore.getState().addToast({ message: "Logged 1h — Acme", log_id: 12 });
    await openPage("Data");
    const clientReads = bridge.calls("get_clients").length;
    const file = backup("");
    choose(file);
    await flush();
    expect(status()).toBe("Import failed: Invalid .zyl file: EOF while parsing a value at line 1 column 0");
    expect(bridge.calls("get_clients").length).toBe(clientReads);
    // The log's toast keeps its UNDO (nothing was replaced); the status box alone tells of the refusal.
    expect(useAppStore.getState().toasts.map((t) => [t.message, t.log_id ?? null, !!t.failure])).toEqual([
      ["Logged 1h — Acme", 12, false],
    ]);
    expect(button("Import .zyl")).toBeEnabled();

    bridge.on("import_data", () => ({ local_prefs: null }));
    choose(file);
    await flush();
    expect(bridge.calls("import_data")).toHaveLength(2);
    expect(status()).toBe("Import complete. All data restored.");
  });

  it("refuses a file past the host's limit with the host's text before sending it, and changes nothing", async () => {
    bridge.on("import_data", () => ({ local_prefs: { hideWeekends: false } }));
    localStorage.setItem("hideWeekends", "true");
    await openPage("Data");
    const clientReads = bridge.calls("get_clients").length;
    const file = backup();
    Object.defineProperty(file, "size", { value: 300 * 2 ** 20 });
    choose(file);
    await flush();
    expect(status()).toBe("Import failed: The file is larger than 256 MiB, the most the program reads");
    expect(bridge.invokeBytes).not.toHaveBeenCalled();
    expect(bridge.calls("get_clients").length).toBe(clientReads);
    expect(localStorage.getItem("hideWeekends")).toBe("true");
    expect(button("Import .zyl")).toBeEnabled();
    expect(chooser().value).toBe("");
  });

  it("clears the status and opens the chooser when pressed; a cancelled choice does nothing", async () => {
    bridge.on("export_data", () => "{}");
    await openPage("Data");
    fireEvent.click(button("Export .zyl"));
    await flush();
    expect(status()).toBe("Backup downloaded successfully.");
    const opened = vi.spyOn(chooser(), "click");
    fireEvent.click(button("Import .zyl"));
    expect(opened).toHaveBeenCalledTimes(1);
    expect(status()).toBeNull();
    fireEvent.change(chooser(), { target: { files: [] } });
    await flush();
    expect(status()).toBeNull();
    expect(bridge.calls("import_data")).toEqual([]);
  });

  it("keeps its status across tab changes", async () => {
    bridge.on("import_data", () => ({ local_prefs: 3 }));
    await openPage("Data");
    choose(backup());
    await flush();
    fireEvent.click(screen.getByRole("tab", { name: "Clients" }));
    fireEvent.click(screen.getByRole("tab", { name: "Data" }));
    expect(status()).toBe("Import complete. All data restored.");
  });
});

describe("a second press while a backup action runs", () => {
  const backupFile = () => new File(['{"zyl_version":1}'], "billowmere_backup_2026-12-15.zyl");
  it.each([
    {
      what: "Export pressed twice before the page redraws exports once",
      command: "export_data",
      pressTwice: () => {
        const exportButton = button("Export .zyl");
        exportButton.click();
        exportButton.click();
      },
    },
    {
      what: "a file chosen twice before the page redraws is imported once",
      command: "import_data",
      pressTwice: () => {
        choose(backupFile());
        choose(backupFile());
      },
    },
  ])("$what", async ({ command, pressTwice }) => {
    const answer = deferred();
    bridge.on(command, async () => {
      await answer.promise;
      throw "database is locked";
    });
    await openPage("Data");
    act(pressTwice);
    await flush();
    expect(bridge.calls(command)).toHaveLength(1);
    await act(async () => answer.resolve(undefined));
    await flush();
    expect(bridge.calls(command)).toHaveLength(1);
    expect(button("Export .zyl")).toBeEnabled();
  });
});

describe("a double click on a backup button", () => {
  it("exports once although the first export ended before the second press; a later click exports again", async () => {
    bridge.on("export_data", () => "{}");
    await openPage("Data");
    fireEvent.click(button("Export .zyl"), { detail: 1 });
    await flush();
    expect(status()).toBe("Backup downloaded successfully.");
    fireEvent.click(button("Export .zyl"), { detail: 2 });
    await flush();
    expect(bridge.calls("export_data")).toHaveLength(1);
    expect(downloads).toHaveLength(1);
    fireEvent.click(button("Export .zyl"), { detail: 1 });
    await flush();
    expect(bridge.calls("export_data")).toHaveLength(2);
  });

  it("opens the file chooser once", async () => {
    await openPage("Data");
    const opened = vi.spyOn(chooser(), "click");
    fireEvent.click(button("Import .zyl"), { detail: 1 });
    fireEvent.click(button("Import .zyl"), { detail: 2 });
    expect(opened).toHaveBeenCalledTimes(1);
  });
});
