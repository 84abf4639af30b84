import { act, fireEvent, screen, within } from "@testing-library/react";
import { MotionGlobalConfig } from "framer-motion";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "@/lib/store";
import type { CalendarSuggestion, Client, DayEntry } from "@/lib/types";
import type { BridgeDouble } from "@/test/bridgeDouble";
import { deferred } from "@/test/deferred";
import { failureToasts } from "@/test/failureToasts";
import { blurOnDisable } from "@/test/blurOnDisable";
import { holdMotion } from "@/test/holdMotion";
import { button, field, flush, openPage, installSettingsHost, type, type SettingsHost } from "@/test/settingsPage";

vi.mock("next/navigation", () => ({
  usePathname: () => "/settings/",
  useRouter: () => ({ push: vi.fn(), replace: vi.fn(), prefetch: vi.fn(), back: vi.fn() }),
}));

let bridge: BridgeDouble;
let host: SettingsHost["state"];

function acme(extra: Partial<Client> = {}): Client {
  return { id: 9, name: "Acme", nicknames: [], weekly_target: 0, sf_url: null, domain_match: null, color: null, ...extra };
}

/** create_client answers, and stores the client, only once the test lets it. */
function slowCreateClient() {
  const g = deferred();
  bridge.on("create_client", async (a) => {
    await g.promise;
    host.clients.push({ id: 1, ...(a.data as Omit<Client, "id">) });
    return host.clients[0];
  });
  return g;
}

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});

beforeEach(() => {
  ({ host, bridge } = installSettingsHost());
  useAppStore.setState({ toasts: [], hideWeekends: false, copyIncludesHours: true });
});

describe("the page frame", () => {
  it("opens on Clients with five tabs and its header as a drag region", async () => {
    const { container } = await openPage();
    expect(screen.getAllByRole("tab").map((t) => [t.textContent, t.getAttribute("aria-selected")])).toEqual([
      ["Clients", "true"],
      ["Presets", "false"],
      ["Note Templates", "false"],
      ["Preferences", "false"],
      ["Data", "false"],
    ]);
    expect(container.querySelector("header[data-drag-region]")).toHaveTextContent("Settings");
    expect(screen.getByText("No clients yet — add one above")).toBeInTheDocument();
  });

  it("shows only the selected tab and starts on Clients again at the next visit", async () => {
    const { unmount } = await openPage("Preferences");
    expect(screen.getByText("Hide Weekends")).toBeInTheDocument();
    expect(screen.queryByText("No clients yet — add one above")).toBeNull();
    unmount();
    await openPage();
    expect(screen.getByRole("tab", { name: "Clients" })).toHaveAttribute("aria-selected", "true");
  });

  it("adds its field rule while it is shown and takes it away when it goes", async () => {
    const rule = () => [...document.querySelectorAll("style")].some((s) => s.textContent?.includes(".input {"));
    const { unmount } = await openPage();
    expect(rule()).toBe(true);
    unmount();
    expect(rule()).toBe(false);
  });
});

describe("clients", () => {
  it("saves a client built from messy fields and shows it in the re-read list", async () => {
    await openPage();
    fireEvent.click(button("Add Client"));
    expect(screen.getByRole("dialog", { name: "New Client" })).toBeInTheDocument();
    expect(button("Save")).toBeDisabled();
    type("Name *", "   ");
    expect(button("Save")).toBeDisabled();
    type("Name *", "  Harbour Works ");
    type("Nicknames (comma-separated)", " HW , ,Harbour,");
    type("Weekly Target (hours)", "12.5");
    type("Email Domain (for Outlook matching)", " @harbour.example ");
    type("Salesforce URL", "  ");
    fireEvent.click(button("Amber"));
    fireEvent.click(button("Save"));
    await flush();

    expect(bridge.calls("create_client")).toEqual([
      {
        data: {
          name: "Harbour Works",
          nicknames: ["HW", "Harbour"],
          weekly_target: 12.5,
          sf_url: null,
          domain_match: "@harbour.example",
          color: "#f59e0b",
        },
      },
    ]);
    expect(screen.queryByRole("dialog")).toBeNull();
    const row = screen.getByTestId("client-row");
    expect(row).toHaveTextContent("Harbour Works");
    expect(row).toHaveTextContent("aka HW, Harbour");
    expect(row).toHaveTextContent("12.5h/wk");
    expect(row).toHaveTextContent("@@harbour.example");
    expect(within(row).queryByLabelText("Open Salesforce")).toBeNull();
  });

  it("fills the form from the client, keeps an unset colour unset and saves the edit", async () => {
    host.clients.push(acme({ nicknames: ["ACME", "Roadrunner"], weekly_target: -2, sf_url: "https://crm.example/9" }));
    await openPage();
    const row = screen.getByTestId("client-row");
    expect(row).not.toHaveTextContent("h/wk"); // a negative target shows no target
    expect(within(row).getByTestId("client-dot")).toHaveStyle({ backgroundColor: "#6366f1" }); // id 9
    const link = within(row).getByLabelText("Open Salesforce");
    expect(link).toHaveAttribute("href", "https://crm.example/9");
    expect(link).toHaveAttribute("target", "_blank");

    fireEvent.click(within(row).getByRole("button", { name: "Edit" }));
    expect(screen.getByRole("dialog", { name: "Edit Acme" })).toBeInTheDocument();
    expect(field("Nicknames (comma-separated)").value).toBe("ACME, Roadrunner");
    expect(field("Weekly Target (hours)").value).toBe("-2");
    expect(field("Accent Color").value).toBe("#2dd4bf");
    expect(screen.queryByRole("button", { name: "reset" })).toBeNull();
    expect(screen.queryAllByRole("button", { pressed: true })).toEqual([]);
    type("Weekly Target (hours)", "");
    fireEvent.click(button("Save"));
    await flush();
    expect(bridge.calls("update_client")).toEqual([
      {
        id: 9,
        data: {
          name: "Acme",
          nicknames: ["ACME", "Roadrunner"],
          weekly_target: 0,
          sf_url: "https://crm.example/9",
          domain_match: null,
          color: null,
        },
      },
    ]);
  });

  it("rings the chosen swatch and saves no colour after reset", async () => {
    host.clients.push(acme({ color: "#10b981" }));
    await openPage();
    fireEvent.click(button("Edit"));
    expect(screen.getAllByRole("button", { pressed: true }).map((b) => b.getAttribute("aria-label"))).toEqual([
      "Green",
    ]);
    fireEvent.click(button("reset"));
    expect(field("Accent Color").value).toBe("#2dd4bf");
    fireEvent.change(field("Accent Color"), { target: { value: "#123456" } });
    fireEvent.click(button("reset"));
    fireEvent.click(button("Save"));
    await flush();
    expect((bridge.calls("update_client")[0]!.data as Client).color).toBeNull();
  });

  it("ignores Enter and a second Save while one runs, so one client is written", async () => {
    const g = slowCreateClient();
    await openPage();
    fireEvent.click(button("Add Client"));
    type("Name *", "Acme");
    fireEvent.keyDown(field("Name *"), { key: "Enter" });
    expect(bridge.calls("create_client")).toHaveLength(0);
    const save = button("Save");
    fireEvent.click(save);
    fireEvent.click(save);
    await flush();
    expect(button("Saving…")).toBeDisabled();
    g.resolve(undefined);
    await flush();
    expect(bridge.calls("create_client")).toHaveLength(1);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getAllByTestId("client-row")).toHaveLength(1);
  });

  it("leaves a form opened again open when the save of an earlier opening ends", async () => {
    const g = slowCreateClient();
    await openPage();
    fireEvent.click(button("Add Client"));
    type("Name *", "Acme");
    fireEvent.click(button("Save"));
    fireEvent.click(button("Cancel")); // closing does not stop the save
    fireEvent.click(button("Add Client"));
    expect(field("Name *").value).toBe("");
    type("Name *", "Bay");
    g.resolve(undefined);
    await flush();
    expect(screen.getByRole("dialog", { name: "New Client" })).toBeInTheDocument();
    expect(field("Name *").value).toBe("Bay");
    expect(button("Save")).toBeEnabled();
    expect(screen.getByTestId("client-row")).toHaveTextContent("Acme");
  });

  it("keeps the form open with its values when the host refuses, and closes it when only the re-read fails", async () => {
    bridge.on("create_client", () => {
      throw "database is locked";
    });
    await openPage();
    fireEvent.click(button("Add Client"));
    type("Name *", "Acme");
    fireEvent.click(button("Save"));
    await flush();
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    expect(field("Name *").value).toBe("Acme");
    expect(button("Save")).toBeEnabled();
    expect(failureToasts()).toEqual(["database is locked"]);

    bridge.on("create_client", (a) => ({ id: 3, ...(a.data as object) }));
    bridge.on("get_clients", () => {
      throw "disk I/O error";
    });
    fireEvent.click(button("Save"));
    await flush();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText("No clients yet — add one above")).toBeInTheDocument();
  });

  it("asks before deleting, keeps the dialog when the host refuses and re-reads after", async () => {
    host.clients.push(acme());
    await openPage();
    fireEvent.click(button("Delete"));
    expect(within(screen.getByRole("dialog")).getByText('Delete client "Acme"? All their logs will remain.')).toBeInTheDocument();
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Cancel" }));
    await flush();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(bridge.calls("delete_client")).toHaveLength(0);

    bridge.on("delete_client", () => {
      throw "database is locked";
    });
    fireEvent.click(button("Delete"));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" }));
    await flush();
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    expect(failureToasts()).toEqual(["database is locked"]);

    bridge.on("delete_client", () => {
      host.clients = [];
      return null;
    });
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" }));
    await flush();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(bridge.calls("delete_client")).toEqual([{ id: 9 }, { id: 9 }]);
    expect(screen.getByText("No clients yet — add one above")).toBeInTheDocument();
  });
});

describe("presets", () => {
  it("saves a preset with its note untrimmed, shows its row and asks before deleting it", async () => {
    await openPage("Presets");
    expect(screen.getByText('No presets — add recurring meetings like "1 on 1 with Boss"')).toBeInTheDocument();
    fireEvent.click(button("Add Preset"));
    expect(screen.getByRole("dialog", { name: "New Preset" })).toHaveClass("max-w-[24rem]");
    expect(field("Default Duration (hours)").value).toBe("1");
    type("Name *", " Standup ");
    type("Default Duration (hours)", "0");
    type("Default Note", "  daily sync ");
    fireEvent.click(screen.getByText("Auto-submit on Enter"));
    fireEvent.click(button("Save"));
    await flush();
    expect(bridge.calls("create_preset")).toEqual([
      { data: { name: "Standup", default_duration: 1, default_note: "  daily sync ", auto_submit: true } },
    ]);
    const row = screen.getByTestId("preset-row");
    expect(row).toHaveTextContent("1h default");
    // The name and the note, each with its whole text as its title.
    expect([...row.querySelectorAll("[title]")].map((e) => [e.getAttribute("title"), e.textContent])).toEqual([
      ["Standup", "Standup"],
      ["  daily sync ", '"  daily sync "'],
    ]);
    expect(row).toHaveTextContent("Auto-submit");

    fireEvent.click(within(row).getByRole("button", { name: "Delete" }));
    expect(within(screen.getByRole("dialog")).getByText('Delete preset "Standup"?')).toBeInTheDocument();
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" }));
    await flush();
    expect(bridge.calls("delete_preset")).toEqual([{ id: 1 }]);
    expect(screen.queryByTestId("preset-row")).toBeNull();
  });

  it("fills the form from the preset and saves the edit", async () => {
    host.presets.push({ id: 4, name: "Admin", default_duration: 2.5, default_note: null, auto_submit: false });
    await openPage("Presets");
    expect(screen.getByTestId("preset-row")).toHaveTextContent("2.5h default");
    fireEvent.click(button("Edit"));
    expect(screen.getByRole("dialog", { name: "Edit Admin" })).toBeInTheDocument();
    expect(field("Default Duration (hours)").value).toBe("2.5");
    expect(field("Default Note").value).toBe("");
    fireEvent.click(button("Save"));
    await flush();
    expect(bridge.calls("update_preset")).toEqual([
      { id: 4, data: { name: "Admin", default_duration: 2.5, default_note: "", auto_submit: false } },
    ]);
  });
});

describe("a change of the clients or presets reaches the week and the calendar", () => {
  const MEETING: CalendarSuggestion = {
    id: "m1_202503040900", subject: "Roadrunner sync", start_time: "2025-03-04T09:00:00.0000000",
    end_time: "2025-03-04T10:00:00.0000000", duration_hours: 1, matched_client_id: null,
    matched_client_name: null, match_reason: "", attendees: ["pat@globex.example"],
  };
  const named = (list: { id: number; name: string }[], id: number) => list.find((r) => r.id === id)?.name ?? "Unknown";
  const entry = (clientId: number | null, presetId: number | null, name: string): DayEntry => ({
    client_id: clientId, preset_id: presetId, client_name: name, total_hours: 1, notes_joined: "", log_ids: [],
    log_entries: [], date: "2025-03-03",
  });
  // The host's answers read its lists as they are at the time: a row carries its client's or preset's
  // name; a meeting matches a name or nickname in its subject, else an attendee's domain.
  function matching(): CalendarSuggestion {
    const subject = MEETING.subject.toLowerCase();
    const byName = host.clients.find((c) => [c.name, ...c.nicknames].some((w) => subject.includes(w.toLowerCase())));
    const byDomain = host.clients.find((c) => c.domain_match && MEETING.attendees.some((a) => a.endsWith(`@${c.domain_match}`)));
    const c = byName ?? byDomain;
    return { ...MEETING, matched_client_id: c?.id ?? null, matched_client_name: c?.name ?? null,
             match_reason: byName ? "subject" : byDomain ? "domain" : "" };
  }
  const rowNames = () => useAppStore.getState().weekView!.days[0].entries.map((e) => e.client_name);
  const matched = () => useAppStore.getState().outlookSuggestions.map((m) => m.matched_client_name);
  const edit = (testid: string) => fireEvent.click(within(screen.getByTestId(testid)).getByRole("button", { name: "Edit" }));
  const confirmDelete = (testid: string) => {
    fireEvent.click(within(screen.getByTestId(testid)).getByRole("button", { name: "Delete" }));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" }));
  };

  beforeEach(() => {
    host.clients.push(acme());
    host.presets.push({ id: 4, name: "Admin", default_duration: 1, default_note: null, auto_submit: false });
    bridge.on("get_week_view", (a) => ({
      week_start: a.weekStart, week_end: a.weekStart, total_hours: 2,
      days: [{ date: "2025-03-03", label: "", total_hours: 2,
               entries: [entry(9, null, named(host.clients, 9)), entry(null, 4, named(host.presets, 4))] }],
    }));
    bridge.on("get_outlook_suggestions", () => [matching()]);
  });

  it.each([
    // what changes, the tab, the change, the week's row names after, the meeting's match after, calendar re-read
    ["a new client", "Clients", () => {
      fireEvent.click(button("Add Client"));
      type("Name *", "Globex");
      type("Email Domain (for Outlook matching)", "globex.example");
    }, ["Acme", "Admin"], "Globex", true],
    ["a client's name", "Clients", () => {
      edit("client-row");
      type("Name *", "Acme Corp");
    }, ["Acme Corp", "Admin"], null, true],
    ["a client's nicknames", "Clients", () => {
      edit("client-row");
      type("Nicknames (comma-separated)", "Roadrunner");
    }, ["Acme", "Admin"], "Acme", true],
    ["a client's domain", "Clients", () => {
      edit("client-row");
      type("Email Domain (for Outlook matching)", "globex.example");
    }, ["Acme", "Admin"], "Acme", true],
    ["a client's colour", "Clients", () => {
      edit("client-row");
      fireEvent.change(field("Accent Color"), { target: { value: "#123456" } });
    }, ["Acme", "Admin"], null, false],
    ["a client's target", "Clients", () => {
      edit("client-row");
      type("Weekly Target (hours)", "12");
    }, ["Acme", "Admin"], null, false],
    ["a client deleted", "Clients", () => confirmDelete("client-row"), ["Unknown", "Admin"], null, true],
    ["a preset's name", "Presets", () => {
      edit("preset-row");
      type("Name *", "Admin time");
    }, ["Acme", "Admin time"], null, false],
    ["a preset deleted", "Presets", () => confirmDelete("preset-row"), ["Acme", "Unknown"], null, false],
  ])("%s: the week is read again, and the calendar when its matches may change", async (_, tab, change, rows, match, rematch) => {
    await openPage(tab);
    const s = useAppStore.getState();
    await act(() => Promise.all([s.refreshWeek(), s.loadOutlookSuggestions()]));
    expect(rowNames()).toEqual(["Acme", "Admin"]);
    expect(matched()).toEqual([null]);
    const weekReads = bridge.calls("get_week_view").length;
    const calendarReads = bridge.calls("get_outlook_suggestions").length;

    change();
    if (screen.queryByRole("button", { name: "Save" })) fireEvent.click(button("Save"));
    await flush();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(rowNames()).toEqual(rows);
    expect(matched()).toEqual([match]);
    expect(bridge.calls("get_week_view")).toHaveLength(weekReads + 1);
    expect(bridge.calls("get_outlook_suggestions")).toHaveLength(calendarReads + (rematch ? 1 : 0));
  });
});

describe("decimal fields", () => {
  const TARGET = ["Clients", "Add Client", "Weekly Target (hours)", "create_client", "weekly_target"] as const;
  const DURATION = ["Presets", "Add Preset", "Default Duration (hours)", "create_preset", "default_duration"] as const;
  it.each([
    // the field, typed, what ArrowUp leaves, what ArrowDown leaves, the value saved
    [TARGET, "7,5", "8", "7", 7.5],
    [TARGET, "", "0.5", "0", 0],
    [TARGET, ",5", "1", "0", 0.5],
    [TARGET, "12h", "12.5", "11.5", 12], // a target is its leading number
    [TARGET, " 7,5h", "8", "7", 7.5],
    [TARGET, "1,2,3", "1.5", "1", 1.2],
    [TARGET, "1e3", "1.5", "0.5", 1],
    [TARGET, "+20", "20.5", "19.5", 20],
    [TARGET, "-3", "0", "-3", -3], // saved as typed
    [TARGET, "0x10", "0.5", "0", 0],
    [TARGET, "Infinity", "0.5", "0", 0],
    [TARGET, "abc", "0.5", "0", 0],
    [DURATION, "0,75", "1", "0.5", 0.75],
    [DURATION, ",5", "0.75", "0.25", 0.5],
    [DURATION, "2.", "2.25", "1.75", 2],
    [DURATION, "0", "0.25", "0", 1],
    [DURATION, "", "0.25", "0.25", 1],
    [DURATION, "-2", "0.25", "-2", -2],
    // no number: 1, and the arrows start as from an empty field
    [DURATION, "2h", "0.25", "0.25", 1],
    [DURATION, "0x10", "0.25", "0.25", 1],
    [DURATION, "1e3", "0.25", "0.25", 1],
    [DURATION, "1:30", "0.25", "0.25", 1],
    [DURATION, "1.2.3", "0.25", "0.25", 1],
  ] as const)("%j: %j steps up to %j and down to %j, and saves %s", async (
    [tab, add, label, command, sentField], typed, up, down, sent,
  ) => {
    await openPage(tab);
    fireEvent.click(button(add));
    type("Name *", "Harbour");
    for (const [k, left] of [["ArrowUp", up], ["ArrowDown", down]]) {
      type(label, typed);
      fireEvent.keyDown(field(label), { key: k });
      expect([k, field(label).value]).toEqual([k, left]);
    }
    type(label, typed);
    fireEvent.click(button("Save"));
    await flush();
    expect(bridge.calls(command).map((c) => (c.data as Record<string, unknown>)[sentField])).toEqual([sent]);
  });
});

describe("note templates", () => {
  it("adds on Enter once while the request runs, then empties and closes the form", async () => {
    const g = deferred();
    bridge.on("create_template", async (a) => {
      await g.promise;
      host.templates.push({ id: 1, ...(a.data as { content: string; shortcode: string | null }) });
      return host.templates[0];
    });
    await openPage("Note Templates");
    expect(screen.getByText('No templates — add common phrases like "Documentation update"')).toBeInTheDocument();
    fireEvent.click(button("Add Template"));
    expect(screen.queryByText(/No templates/)).toBeNull();
    expect(field("Template text *")).toHaveFocus();
    fireEvent.keyDown(field("Template text *"), { key: "Enter" });
    expect(bridge.calls("create_template")).toHaveLength(0); // blank text adds nothing

    type("Template text *", "  Documentation update ");
    type("Shortcode (optional)", " /doc ");
    fireEvent.keyDown(field("Template text *"), { key: "Enter" });
    fireEvent.keyDown(field("Template text *"), { key: "Enter" });
    fireEvent.click(button("Add"));
    await flush();
    g.resolve(undefined);
    await flush();
    expect(bridge.calls("create_template")).toEqual([{ data: { content: "Documentation update", shortcode: "/doc" } }]);
    expect(screen.queryByLabelText("Template text *")).toBeNull();
    const row = screen.getByTestId("template-row");
    expect(row).toHaveTextContent("Documentation update");
    expect(row).toHaveTextContent("//doc");
    fireEvent.click(button("Add Template"));
    expect(field("Template text *").value).toBe("");
  });

  it("keeps the texts when closed, loses them when the tab is left, and deletes without asking", async () => {
    host.templates.push({ id: 5, content: "Review", shortcode: null });
    await openPage("Note Templates");
    expect(screen.getByTestId("template-row").textContent).toBe("Review");
    fireEvent.click(button("Add Template"));
    type("Template text *", "Draft");
    fireEvent.click(button("Cancel"));
    fireEvent.click(button("Add Template"));
    expect(field("Template text *").value).toBe("Draft");

    fireEvent.click(screen.getByRole("tab", { name: "Presets" }));
    fireEvent.click(screen.getByRole("tab", { name: "Note Templates" }));
    expect(screen.queryByLabelText("Template text *")).toBeNull();
    fireEvent.click(button("Add Template"));
    expect(field("Template text *").value).toBe("");

    fireEvent.click(button("Delete"));
    await flush();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(bridge.calls("delete_template")).toEqual([{ id: 5 }]);
    expect(screen.queryByTestId("template-row")).toBeNull();
  });

  it("keeps the form and its texts when the host refuses an add, and the row when it refuses a deletion", async () => {
    host.templates.push({ id: 5, content: "Review", shortcode: null });
    bridge.on("create_template", () => {
      throw "database is locked";
    });
    bridge.on("delete_template", () => {
      throw "FOREIGN KEY constraint failed";
    });
    await openPage("Note Templates");
    fireEvent.click(button("Add Template"));
    type("Template text *", "Draft");
    type("Shortcode (optional)", "dr");
    fireEvent.click(button("Add"));
    await flush();
    expect([field("Template text *").value, field("Shortcode (optional)").value]).toEqual(["Draft", "dr"]);
    fireEvent.click(button("Add")); // a refused add can be tried again
    await flush();
    expect(bridge.calls("create_template")).toHaveLength(2);
    expect(failureToasts()).toEqual(["database is locked", "database is locked"]);

    fireEvent.click(button("Delete"));
    await flush();
    expect(screen.getByTestId("template-row")).toHaveTextContent("Review");
    expect(failureToasts()).toEqual(["database is locked", "database is locked", "FOREIGN KEY constraint failed"]);
  });

  it("closes the form after a saved add even when the list cannot be read again", async () => {
    bridge.on("get_templates", () => []);
    await openPage("Note Templates");
    bridge.on("get_templates", () => {
      throw "disk I/O error";
    });
    fireEvent.click(button("Add Template"));
    type("Template text *", "Review");
    fireEvent.click(button("Add"));
    await flush();
    expect(bridge.calls("create_template")).toHaveLength(1);
    expect(screen.queryByLabelText("Template text *")).toBeNull();
  });
});

describe("a second press while the first write runs sends nothing", () => {
  const inDialog = (name: string) => () => within(screen.getByRole("dialog")).getByRole("button", { name });
  it.each([
    {
      what: "a client's deletion, confirmed again while the host deletes",
      tab: undefined,
      prepare: () => fireEvent.click(button("Delete")),
      control: inDialog("Delete"),
      command: "delete_client",
    },
    {
      what: "a preset's deletion, confirmed again while the host deletes",
      tab: "Presets",
      prepare: () => fireEvent.click(button("Delete")),
      control: inDialog("Delete"),
      command: "delete_preset",
    },
    {
      what: "a template's deletion, its bin pressed again before the list is read",
      tab: "Note Templates",
      prepare: () => {},
      control: () => button("Delete"),
      command: "delete_template",
    },
    {
      what: "an edited preset's Save, pressed twice before the page redraws",
      tab: "Presets",
      prepare: () => fireEvent.click(button("Edit")),
      control: () => button("Save"),
      command: "update_preset",
    },
  ])("$what", async ({ tab, prepare, control, command }) => {
    host.clients.push(acme());
    host.presets.push({ id: 4, name: "Admin", default_duration: 1, default_note: null, auto_submit: false });
    host.templates.push({ id: 5, content: "Review", shortcode: null });
    await openPage(tab);
    const answer = deferred();
    bridge.on(command, () => answer.promise.then(() => null));
    prepare();
    const press = control();
    // Both presses reach the control before the page redraws, as in a quick double click.
    act(() => {
      press.click();
      press.click();
    });
    await flush();
    if (press.isConnected && !(press as HTMLButtonElement).disabled) fireEvent.click(press);
    await flush();
    expect(bridge.calls(command)).toHaveLength(1);
    await act(async () => answer.resolve(null));
    await flush();
    expect(bridge.calls(command)).toHaveLength(1);
  });
});

describe("a press on a dialog or form as it closes sends nothing", () => {
  let restoreMotion: () => void;
  beforeAll(() => {
    restoreMotion = holdMotion();
  });
  afterAll(() => restoreMotion());

  const inDialog = (name: string) => () => within(screen.getByRole("dialog")).getByRole("button", { name });
  it.each([
    {
      what: "a client's deletion, Delete pressed again in the fading dialog",
      tab: undefined,
      prepare: () => fireEvent.click(button("Delete")),
      control: inDialog("Delete"),
      press: (c: HTMLElement) => fireEvent.click(c),
      command: "delete_client",
    },
    {
      what: "a preset's deletion, Delete pressed again in the fading dialog",
      tab: "Presets",
      prepare: () => fireEvent.click(button("Delete")),
      control: inDialog("Delete"),
      press: (c: HTMLElement) => fireEvent.click(c),
      command: "delete_preset",
    },
    {
      what: "a template's add, Enter pressed again in the folding form",
      tab: "Note Templates",
      prepare: () => {
        fireEvent.click(button("Add Template"));
        type("Template text *", "Documentation update");
      },
      control: () => field("Template text *"),
      press: (c: HTMLElement) => fireEvent.keyDown(c, { key: "Enter" }),
      command: "create_template",
    },
    {
      what: "a template's add, Add pressed again in the folding form",
      tab: "Note Templates",
      prepare: () => {
        fireEvent.click(button("Add Template"));
        type("Template text *", "Documentation update");
      },
      control: () => button("Add"),
      press: (c: HTMLElement) => fireEvent.click(c),
      command: "create_template",
    },
  ])("$what", async ({ tab, prepare, control, press, command }) => {
    host.clients.push(acme());
    host.presets.push({ id: 4, name: "Admin", default_duration: 1, default_note: null, auto_submit: false });
    await openPage(tab);
    prepare();
    const c = control();
    press(c);
    await flush();
    expect(bridge.calls(command)).toHaveLength(1);
    // Written and re-read: the dialog or form is on its way out, still drawn.
    expect(c.isConnected).toBe(true);
    press(c);
    await flush();
    expect(bridge.calls(command)).toHaveLength(1);
  });
});

describe("a form that closes once its own button has written", () => {
  it.each([
    // [the tab, the form's opener, its field filled, the button that writes and is disabled meanwhile]
    ["Clients", "Add Client", "Name *", "Save"],
    ["Note Templates", "Add Template", "Template text *", "Add"],
  ])("on %s gives the focus back to %s, though the engine took it off the disabled button", async (tab, opener, name, done) => {
    const undo = blurOnDisable();
    try {
      await openPage(tab === "Clients" ? undefined : tab);
      act(() => button(opener).focus());
      fireEvent.click(button(opener));
      await flush();
      type(name, "Harbour");
      act(() => button(done).focus());
      fireEvent.click(button(done));
      await flush();
      await flush();
      expect(screen.queryByLabelText(name)).toBeNull();
      expect(button(opener)).toHaveFocus();
    } finally {
      undo();
    }
  });
});

describe("a deletion hands the focus on", () => {
  const frames = () => act(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 0)))));
  const rowOf = (el: Element | null) => el?.closest("[data-testid$='-row']")?.querySelector("p")?.textContent;

  it.each([
    // [tab, the rows' names, the one deleted, whether a question is asked, where the focus goes]
    ["Clients", ["Acme", "Birch", "Cedar"], "Birch", true, "Cedar"],
    ["Clients", ["Acme", "Birch"], "Birch", true, "Acme"],
    ["Clients", ["Acme"], "Acme", true, "Add Client"],
    ["Presets", ["Admin", "Billing"], "Admin", true, "Billing"],
    // A template's bin deletes at once: it is no place for the focus.
    ["Note Templates", ["Review", "Standup"], "Standup", false, "Add Template"],
    ["Note Templates", ["Review"], "Review", false, "Add Template"],
  ])("on %s, of %j deleting %s", async (tab, names, gone, asks, then) => {
    names.forEach((name, i) => {
      if (tab === "Clients") host.clients.push(acme({ id: i + 1, name }));
      else if (tab === "Presets")
        host.presets.push({ id: i + 1, name, default_duration: 1, default_note: null, auto_submit: false });
      else host.templates.push({ id: i + 1, content: name, shortcode: null });
    });
    await openPage(tab === "Clients" ? undefined : tab);
    const bin = screen
      .getAllByRole("button", { name: "Delete" })
      .find((b) => rowOf(b) === gone) as HTMLButtonElement;
    bin.focus();
    fireEvent.click(bin);
    if (asks) {
      // The question takes no focus: its button gets it as it is pressed.
      const yes = within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" });
      yes.focus();
      fireEvent.click(yes);
    }
    await flush();
    await frames();
    const held = document.activeElement;
    expect(held).not.toBe(document.body);
    if (then.startsWith("Add ")) expect(held).toHaveTextContent(then);
    else expect([held?.getAttribute("aria-label"), rowOf(held)]).toEqual(["Delete", then]);
  });
});

describe("what a screen reader is told", () => {
  // Each field of the dialog with its one label and its value. The label stands beside the field, holding
  // none: the field's name is then the label's text alone, never with the value or the placeholder in it.
  const labelsAndValues = () =>
    within(screen.getByRole("dialog"))
      .getAllByRole<HTMLInputElement>("textbox")
      .map((f) => {
        expect(f.labels).toHaveLength(1);
        expect(f.labels![0]).not.toContainElement(f);
        return [f.labels![0].textContent, f.value];
      });

  it("a client's fields are named by their labels alone, its swatches by their colours, its row buttons by its name", async () => {
    host.clients.push(acme({ nicknames: ["AC"], weekly_target: 5, color: "#6366f1" }));
    await openPage();
    const row = screen.getByTestId("client-row");
    for (const name of ["Edit", "Delete"]) {
      expect(within(row).getByRole("button", { name })).toHaveAccessibleDescription("Acme");
    }
    fireEvent.click(within(row).getByRole("button", { name: "Edit" }));
    expect(labelsAndValues()).toEqual([
      ["Name *", "Acme"],
      ["Nicknames (comma-separated)", "AC"],
      ["Weekly Target (hours)", "5"],
      ["Email Domain (for Outlook matching)", ""],
      ["Salesforce URL", ""],
    ]);
    const dialog = within(screen.getByRole("dialog"));
    expect(dialog.getByRole("textbox", { name: "Name *" })).toHaveValue("Acme");
    expect(dialog.getByRole("textbox", { name: "Weekly Target (hours)" })).toHaveValue("5");
    const swatches = dialog.getAllByRole("button").filter((b) => b.hasAttribute("aria-pressed"));
    expect(swatches.map((b) => [b.getAttribute("aria-label"), b.getAttribute("aria-pressed")])).toEqual(
      ["Teal", "Indigo", "Amber", "Pink", "Green", "Orange", "Violet", "Cyan"].map((c) => [c, String(c === "Indigo")]),
    );
  });

  it("a preset's auto-submit box is named by its line and described by the line under it", async () => {
    host.presets.push({ id: 4, name: "Standup", default_duration: 1, default_note: null, auto_submit: true });
    await openPage("Presets");
    const row = screen.getByTestId("preset-row");
    for (const name of ["Edit", "Delete"]) {
      expect(within(row).getByRole("button", { name })).toHaveAccessibleDescription("Standup");
    }
    fireEvent.click(within(row).getByRole("button", { name: "Edit" }));
    const box = within(screen.getByRole("dialog")).getByRole("checkbox");
    expect(box).toHaveAccessibleName("Auto-submit on Enter");
    expect(box).toHaveAccessibleDescription("Log immediately when selected in OmniSearch");
    expect(box).toBeChecked();
    expect(within(screen.getByRole("dialog")).getByRole("textbox", { name: "Name *" })).toHaveValue("Standup");
  });

  it("a template's delete button is described by its text", async () => {
    host.templates.push({ id: 5, content: "Review", shortcode: "rv" });
    await openPage("Note Templates");
    expect(within(screen.getByTestId("template-row")).getByRole("button", { name: "Delete" })).toHaveAccessibleDescription(
      "Review",
    );
  });
});
