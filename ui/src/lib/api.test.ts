import { describe, expect, it, vi } from "vitest";
import { installBridge } from "@/test/bridgeDouble";
import { api, backupFile, FILE_TOO_LARGE, MOST_FILE_BYTES } from "./api";
import { BRIDGE_MISSING, invoke, invokeBytes, listen } from "./bridge";

const clientInput = { name: "Acme", nicknames: ["ac"], weekly_target: 10, sf_url: null, domain_match: "acme.com", color: null };
const presetInput = { name: "Admin", default_duration: 0.5, default_note: "", auto_submit: true };
const templateInput = { content: "Call with client", shortcode: "call" };
const logInput = { client_id: 3, preset_id: null, date: "2025-03-05", hours: 1.5, notes: "Review" };
const batch = [{ email_id: "c1", subject: "Re: x", sent_on: "2025-03-05T10:00:00", client_id: 3, date: "2025-03-05", minutes: 15 }];

// [wrapper, arguments, command, arguments object sent]
type Row = [keyof typeof api, unknown[], string, Record<string, unknown>];

const TABLE: Row[] = [
  ["getClients", [], "get_clients", {}],
  ["createClient", [clientInput], "create_client", { data: clientInput }],
  ["updateClient", [7, clientInput], "update_client", { id: 7, data: clientInput }],
  ["deleteClient", [7], "delete_client", { id: 7 }],
  ["getPresets", [], "get_presets", {}],
  ["createPreset", [presetInput], "create_preset", { data: presetInput }],
  ["updatePreset", [2, presetInput], "update_preset", { id: 2, data: presetInput }],
  ["deletePreset", [2], "delete_preset", { id: 2 }],
  ["getTemplates", [], "get_templates", {}],
  ["createTemplate", [templateInput], "create_template", { data: templateInput }],
  ["updateTemplate", [5, templateInput], "update_template", { id: 5, data: templateInput }],
  ["deleteTemplate", [5], "delete_template", { id: 5 }],
  ["createLog", [logInput], "create_log", { data: logInput }],
  ["deleteLog", [11], "delete_log", { id: 11 }],
  ["deleteLogs", [[11, 12]], "delete_logs", { ids: [11, 12] }],
  ["updateLog", [11, 2.25, "Notes", "2025-03-06"], "update_log", { id: 11, hours: 2.25, notes: "Notes", date: "2025-03-06" }],
  ["getWeekView", ["2025-03-02"], "get_week_view", { weekStart: "2025-03-02" }],
  ["getClientProgress", ["2025-03-02"], "get_client_progress", { weekStart: "2025-03-02" }],
  ["getWeeklyTotals", [4], "get_weekly_totals", { weeksBack: 4 }],
  ["getHoursDistribution", ["2025-03-02"], "get_hours_distribution", { weekStart: "2025-03-02" }],
  ["getOutlookSuggestions", ["2025-03-05"], "get_outlook_suggestions", { date: "2025-03-05" }],
  [
    "logFromSuggestion",
    ["sug-1", 3, 0.5, "2025-03-06", "Standup"],
    "log_from_suggestion",
    { suggestionId: "sug-1", clientId: 3, durationHours: 0.5, date: "2025-03-06", subject: "Standup" },
  ],
  ["dismissCalendarItem", ["sug-1"], "dismiss_calendar_item", { itemKey: "sug-1" }],
  ["getAppSettings", [], "get_app_settings", {}],
  ["saveAppSetting", ["work_start", "09:00"], "set_app_setting", { key: "work_start", value: "09:00" }],
  ["dismissEmailItem", ["conv-9"], "dismiss_email_item", { itemKey: "conv-9" }],
  ["getEmailSuggestions", ["2025-03-02"], "get_email_suggestions", { weekStart: "2025-03-02" }],
  ["logEmailBatch", [batch], "log_email_batch", { entries: batch }],
  ["getLoggedEmails", ["2025-03-02"], "get_logged_emails", { weekStart: "2025-03-02" }],
  [
    "updateEmailLogTimes",
    [40, [{ conversationId: "a", minutes: 30 }, { conversationId: "b", minutes: 15 }]],
    "update_email_log_times",
    { logId: 40, updates: [{ conversation_id: "a", minutes: 30 }, { conversation_id: "b", minutes: 15 }] },
  ],
  ["getOutlookType", [], "get_outlook_type", {}],
  ["exportData", [{ hideWeekends: true, copyIncludesHours: false }], "export_data", { localPrefs: { hideWeekends: true, copyIncludesHours: false } }],
  ["importData", ['{"version":1}'], "import_data", { content: '{"version":1}' }],
];

type AnyFn = (...args: unknown[]) => Promise<unknown>;
const call = (name: keyof typeof api, args: unknown[]) => (api[name] as unknown as AnyFn)(...args);

describe("api", () => {
  it("has the 33 wrappers in order", () => {
    expect(Object.keys(api)).toEqual(TABLE.map((r) => r[0]));
    expect(Object.keys(api)).toHaveLength(33);
  });

  it.each(TABLE)("%s sends its command with the host's argument keys", async (name, args, cmd, sent) => {
    const bridge = installBridge({ [cmd]: () => null });
    await call(name, args);
    expect(bridge.invoke).toHaveBeenCalledTimes(1);
    const [gotCmd, gotArgs] = bridge.invoke.mock.calls[0];
    expect(gotCmd).toBe(cmd);
    // exact keys: nothing added, renamed or converted
    expect(gotArgs).toStrictEqual(sent);
  });

  it.each(TABLE.filter((r) => r[0] !== "importData"))(
    "%s hands the result back untouched",
    async (name, args, cmd) => {
      const answer = { marker: [1, "two", { three_four: null }] };
      installBridge({ [cmd]: () => answer });
      await expect(call(name, args)).resolves.toBe(answer);
    },
  );

  it.each(TABLE)("%s passes a rejection on as the host's plain text", async (name, args, cmd) => {
    installBridge({
      [cmd]: () => {
        throw "UNIQUE constraint failed: clients.name";
      },
    });
    const err = await call(name, args).then(
      () => "resolved",
      (e: unknown) => e,
    );
    expect(err).toBe("UNIQUE constraint failed: clients.name");
  });

  it("maps the import answer's local_prefs to localPrefs, null included", async () => {
    const prefs = { hideWeekends: true, copyIncludesHours: false };
    const bridge = installBridge({ import_data: () => ({ local_prefs: prefs }) });
    await expect(api.importData("{}")).resolves.toStrictEqual({ localPrefs: prefs });
    bridge.on("import_data", () => ({ local_prefs: null }));
    await expect(api.importData("{}")).resolves.toStrictEqual({ localPrefs: null });
  });

  it("sends an empty update list as an empty list", async () => {
    const bridge = installBridge({ update_email_log_times: () => null });
    await api.updateEmailLogTimes(3, []);
    expect(bridge.invoke).toHaveBeenCalledWith("update_email_log_times", { logId: 3, updates: [] });
  });

  it("leaves an undefined argument for the host to refuse", async () => {
    const bridge = installBridge({
      delete_log: (args) => {
        if (!("id" in args) || args.id === undefined) throw "invalid args `id` for command `delete_log`: missing";
        return null;
      },
    });
    const del = api.deleteLog as unknown as (id?: number) => Promise<null>;
    await expect(del()).rejects.toBe("invalid args `id` for command `delete_log`: missing");
    // a JSON round trip, as the bridge makes, drops the key
    expect(JSON.parse(JSON.stringify(bridge.invoke.mock.calls[0][1]))).toStrictEqual({});
  });

  it("keeps calls independent: a late answer does not hold up another", async () => {
    let release!: (v: unknown) => void;
    installBridge({
      get_outlook_suggestions: () => new Promise((r) => (release = r)),
      get_clients: () => [],
    });
    const slow = api.getOutlookSuggestions("2025-03-05");
    await expect(api.getClients()).resolves.toEqual([]);
    release([]);
    await expect(slow).resolves.toEqual([]);
  });
});

describe("bridge", () => {
  it("rejects with plain text when the host's bridge is missing", async () => {
    await expect(invoke("get_clients")).rejects.toBe(BRIDGE_MISSING);
    await expect(listen("logs-updated", () => {})).rejects.toBe(BRIDGE_MISSING);
  });

  it("turns a bridge that throws into a rejection", async () => {
    window.__BILLOWMERE__ = {
      invoke: () => {
        throw "boom";
      },
      listen: () => {
        throw "bang";
      },
    };
    await expect(invoke("x")).rejects.toBe("boom");
    await expect(listen("e", () => {})).rejects.toBe("bang");
  });

  it("subscribes through the bridge and resolves to its unlisten", async () => {
    const bridge = installBridge();
    const seen: unknown[] = [];
    const unlisten = await listen("logs-updated", (e) => seen.push(e.payload));
    bridge.emit("logs-updated");
    expect(seen).toEqual([null]);
    unlisten();
    expect(bridge.unlisten).toHaveBeenCalledWith("logs-updated");
    bridge.emit("logs-updated");
    expect(seen).toEqual([null]);
  });
});

describe("the backup file as bytes", () => {
  const prefs = { hideWeekends: true, copyIncludesHours: false };

  it("asks for the export with its preferences as JSON and hands the host's file back untouched", async () => {
    const bridge = installBridge({ export_data: () => "{\n  \"zyl_version\": 1\n}" });
    const file = await backupFile.exportFile(prefs);
    expect(bridge.invokeBytes).toHaveBeenCalledWith("export_data", { localPrefs: prefs });
    expect(bridge.invoke).not.toHaveBeenCalled();
    expect(file).toBe(await bridge.invokeBytes.mock.results[0].value);
    expect(await file.text()).toBe('{\n  "zyl_version": 1\n}');
  });

  it("sends the chosen file itself, unread, and maps the answer's local_prefs, null included", async () => {
    const bridge = installBridge({ import_data: () => ({ local_prefs: prefs }) });
    const chosen = new File([new Uint8Array([0xef, 0xbb, 0xbf, 0x7b, 0xff, 0x7d])], "b.zyl");
    await expect(backupFile.importFile(chosen)).resolves.toStrictEqual({ localPrefs: prefs });
    expect(bridge.invokeBytes.mock.calls[0][0]).toBe("import_data");
    expect(bridge.invokeBytes.mock.calls[0][1]).toBe(chosen);
    expect(bridge.invoke).not.toHaveBeenCalled();
    bridge.on("import_data", () => ({ local_prefs: null }));
    await expect(backupFile.importFile(chosen)).resolves.toStrictEqual({ localPrefs: null });
  });

  // A file that says it holds `size` bytes, and whether any of them was read.
  function fileOfSize(size: number) {
    const file = new File(["{}"], "big.zyl");
    Object.defineProperty(file, "size", { value: size });
    const methods = ["arrayBuffer", "text", "stream", "slice", "bytes"].filter((m) => m in file);
    const reads = methods.map((m) => vi.spyOn(file as unknown as Record<string, () => unknown>, m));
    return { file, read: () => reads.some((r) => r.mock.calls.length > 0) };
  }

  it.each([
    { size: MOST_FILE_BYTES + 1, sent: false },
    { size: 5 * 2 ** 30, sent: false },
    { size: MOST_FILE_BYTES, sent: true },
  ])("a file of $size bytes is sent: $sent", async ({ size, sent }) => {
    const bridge = installBridge({ import_data: () => ({ local_prefs: null }) });
    const { file, read } = fileOfSize(size);
    const outcome = backupFile.importFile(file);
    if (sent) {
      await expect(outcome).resolves.toStrictEqual({ localPrefs: null });
      expect(bridge.invokeBytes.mock.calls[0][1]).toBe(file);
    } else {
      // The host's own words for a body past its limit.
      await expect(outcome).rejects.toBe("The file is larger than 256 MiB, the most the program reads");
      expect(bridge.invokeBytes).not.toHaveBeenCalled();
      expect(read()).toBe(false);
    }
    expect(FILE_TOO_LARGE).toBe("The file is larger than 256 MiB, the most the program reads");
  });

  it.each([
    ["exportFile", () => backupFile.exportFile(prefs), "export_data"],
    ["importFile", () => backupFile.importFile(new Blob(["{}"])), "import_data"],
  ] as const)("%s passes a rejection on as the host's plain text", async (_name, run, cmd) => {
    installBridge({
      [cmd]: () => {
        throw "Invalid .zyl file: EOF while parsing a value at line 1 column 0";
      },
    });
    await expect(run()).rejects.toBe("Invalid .zyl file: EOF while parsing a value at line 1 column 0");
  });

  it("rejects with plain text when the bridge is missing or carries no bytes, and when it throws", async () => {
    await expect(invokeBytes("export_data", {})).rejects.toBe(BRIDGE_MISSING);
    window.__BILLOWMERE__ = { invoke: async () => null, listen: async () => () => {} };
    await expect(invokeBytes("export_data", {})).rejects.toBe(BRIDGE_MISSING);
    window.__BILLOWMERE__ = {
      invoke: async () => null,
      listen: async () => () => {},
      invokeBytes: () => {
        throw "boom";
      },
    };
    await expect(invokeBytes("export_data", {})).rejects.toBe("boom");
  });
});
