import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { MotionGlobalConfig } from "framer-motion";
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { useAppStore } from "@/lib/store";
import type { EmailBatchEntry, EmailSuggestion, LoggedEmailGroup, WeekView } from "@/lib/types";
import { installBridge, type BridgeDouble } from "@/test/bridgeDouble";
import { deferred } from "@/test/deferred";
import { expectFocusBackOnceEnabled } from "@/test/blurOnDisable";
import { failureToasts } from "@/test/failureToasts";
import { watchForText } from "@/test/textWatch";
import { EmailTrackerPage } from "./EmailTrackerPage";

// The shown week: Sunday 2 March 2025 (the suite runs in America/New_York).
const WEEK = "2025-03-02";
const NEXT_WEEK = "2025-03-09";

function mail(
  id: string,
  sentOn: string,
  client: [number, string] | null,
  recipients: string[] = [],
): EmailSuggestion {
  return {
    id,
    subject: `Subject ${id}`,
    sent_on: sentOn,
    recipients,
    matched_client_id: client ? client[0] : null,
    matched_client_name: client ? client[1] : null,
    match_reason: client ? "domain" : "",
  };
}

const ACME: [number, string] = [1, "Acme"];
const GLOBEX: [number, string] = [2, "Globex"];

function weekOf(start: string): WeekView {
  return { week_start: start, week_end: start, days: [], total_hours: 0 };
}

let bridge: BridgeDouble;
let suggestions: Record<string, EmailSuggestion[]>;
let loggedGroups: Record<string, LoggedEmailGroup[]>;

const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

async function show() {
  const view = render(<EmailTrackerPage />);
  await flush();
  return view;
}

const card = (id: string) => screen.getByTitle(`Subject ${id}`).closest('[data-testid="email-card"]') as HTMLElement;
// A client's batch on the shown days' first (or given) day, found by its header line.
const batch = (client: string, day = 0) =>
  within(screen.getAllByTestId("email-day")[day])
    .getAllByTestId("client-batch")
    .find((b) => b.firstElementChild!.textContent!.startsWith(`${client}·`)) as HTMLElement;
const pick = (id: string, label: string) =>
  fireEvent.click(within(card(id)).getByRole("button", { name: label }));
const logButton = (client: string, day = 0) => within(batch(client, day)).getByRole("button", { name: /^Log / });
const batches = () => bridge.calls("log_email_batch").map((a) => a!.entries as EmailBatchEntry[]);
const toasts = () => useAppStore.getState().toasts.map((t) => [t.message, t.log_id ?? null]);
const loads = () => bridge.calls("get_email_suggestions").length;

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});

beforeEach(() => {
  suggestions = {
    [WEEK]: [
      mail("a1", "2025-03-03T14:05:00.0000000", ACME, ["ann", "bob@acme.com"]),
      mail("g1", "2025-03-03T11:00:00.0000000", GLOBEX),
      mail("u1", "2025-03-03T10:00:00.0000000", null, ["carl@other.net"]),
      mail("a2", "2025-03-03T09:00:00.0000000", ACME),
      mail("a3", "2025-03-04T22:30:00.0000000", ACME),
      mail("a4", "2025-03-04T08:00:00.0000000", ACME),
    ],
    [NEXT_WEEK]: [mail("n1", "2025-03-10T09:00:00.0000000", ACME)],
  };
  loggedGroups = { [WEEK]: [] };
  bridge = installBridge({
    get_email_suggestions: (a) => suggestions[a.weekStart as string] ?? [],
    get_logged_emails: (a) => loggedGroups[a.weekStart as string] ?? [],
    get_week_view: (a) => weekOf(a.weekStart as string),
    log_email_batch: (a) => {
      const ids = new Set((a.entries as EmailBatchEntry[]).map((e) => e.email_id));
      suggestions[WEEK] = suggestions[WEEK].filter((e) => !ids.has(e.id));
      return null;
    },
    dismiss_email_item: (a) => {
      suggestions[WEEK] = suggestions[WEEK].filter((e) => e.id !== a.itemKey);
      return null;
    },
    update_email_log_times: () => null,
    "plugin:event|emit": () => null,
  });
  useAppStore.setState({ currentWeekStart: new Date(2025, 2, 2), toasts: [], weekView: null });
});

describe("the pending e-mails", () => {
  it("shows the empty state with its hint and no logged section when nothing was sent", async () => {
    suggestions[WEEK] = [];
    await show();
    expect(bridge.calls("get_email_suggestions")).toEqual([{ weekStart: WEEK }]);
    expect(bridge.calls("get_logged_emails")).toEqual([{ weekStart: WEEK }]);
    expect(screen.getByText("No sent emails found for this week")).toBeInTheDocument();
    expect(
      screen.getByText("Make sure Outlook is running and your customers have domain matching configured in Settings."),
    ).toBeInTheDocument();
    expect(screen.queryByText("Logged This Week")).toBeNull();
    expect(screen.getByTestId("week-label")).toHaveTextContent("Mar 2 – Mar 8, 2025");
  });

  it.each([
    ["the first load", WEEK],
    ["a week change", NEXT_WEEK],
  ])("says that none was found only once %s has answered, and then for an empty answer", async (_, week) => {
    const NONE = "No sent emails found for this week";
    suggestions[WEEK] = [];
    const held = deferred<EmailSuggestion[]>();
    bridge.on("get_email_suggestions", (a) => (a.weekStart === week ? held.promise : []));
    const watch = watchForText(NONE);
    await show();
    if (week === NEXT_WEEK) {
      expect(screen.getByText(NONE)).toBeInTheDocument();
      fireEvent.click(screen.getByRole("button", { name: "Next week" }));
      await flush();
      expect(screen.queryByText(NONE)).toBeNull();
    } else {
      expect(watch.seen()).toBe(false);
    }
    expect(screen.getByTestId("pending-spinner")).toBeInTheDocument();
    await act(async () => held.resolve([]));
    await flush();
    expect(screen.getByText(NONE)).toBeInTheDocument();
    expect(screen.queryByTestId("pending-spinner")).toBeNull();
  });

  it("groups them by local day and client, with the unmatched ones in a closed fold", async () => {
    await show();
    const days = screen.getAllByTestId("email-day");
    expect(days.map((d) => d.querySelector("h3")!.textContent)).toEqual(["Monday, Mar 3", "Tuesday, Mar 4"]);

    const monday = within(days[0]);
    expect(monday.getAllByTestId("client-batch").map((b) => b.firstElementChild!.textContent)).toEqual([
      "Acme·2 emails",
      "Globex·1 email",
    ]);
    const acme = within(monday.getAllByTestId("client-batch")[0]);
    expect(acme.getAllByTestId("email-card").map((c) => c.querySelector("p")!.textContent)).toEqual([
      "Subject a1",
      "Subject a2",
    ]);
    // The first recipient with an at sign gives the domain.
    expect(within(card("a1")).getByText(/^Mon, Mar 3 · 2:05\sPM · acme\.com$/)).toBeInTheDocument();
    expect(within(card("a2")).getByText(/^Mon, Mar 3 · 9:00\sAM$/)).toBeInTheDocument();
    expect(within(card("a1")).getByText("via domain")).toBeInTheDocument();

    const fold = monday.getByTestId("unmatched-fold");
    expect(fold).not.toHaveAttribute("open");
    expect(fold.querySelector("summary")).toHaveTextContent(
      "1 unmatched email — configure domain matching in Settings",
    );
    expect(within(fold).getByText(/^10:00\sAM · other\.net$/)).toBeInTheDocument();
    expect(within(fold).queryByRole("button", { name: "15m" })).toBeNull();

    const tuesday = within(days[1]);
    expect(tuesday.getAllByTestId("client-batch")).toHaveLength(1);
    expect(tuesday.queryByTestId("unmatched-fold")).toBeNull();
  });

  it.each([
    [["30m", "1.5h"], "2 emails · 2h total", "Log 2h for Acme"],
    [["15m", "30m"], "2 emails · 45m total", "Log 45m for Acme"],
    [["1h"], "1 email · 1h total", "Log 1h for Acme"],
    [["2h", "1.5h"], "2 emails · 3.5h total", "Log 3.5h for Acme"],
    [["15m", "1h"], "2 emails · 1.25h total", "Log 1.25h for Acme"],
  ])("choosing %j reads %s and %s", async (labels, bar, button) => {
    await show();
    labels.forEach((label, i) => pick(["a1", "a2"][i], label));
    expect(within(batch("Acme")).getByText(bar)).toBeInTheDocument();
    expect(logButton("Acme")).toHaveTextContent(button);
  });

  it("a second click clears a choice; the bar goes with the group's last choice", async () => {
    await show();
    pick("a1", "30m");
    pick("a2", "1h");
    pick("a1", "30m");
    expect(within(card("a1")).getByRole("button", { name: "30m" })).toHaveAttribute("aria-pressed", "false");
    expect(within(batch("Acme")).getByText("1 email · 1h total")).toBeInTheDocument();
    pick("a2", "1h");
    expect(within(batch("Acme")).queryByRole("button", { name: /^Log / })).toBeNull();
  });
});

describe("logging a batch", () => {
  it("logs the chosen e-mails of one client and day as one entry, reloads, re-reads the week and says so", async () => {
    await show();
    pick("a1", "30m");
    pick("a2", "1.5h");
    pick("g1", "15m");
    fireEvent.click(logButton("Acme"));
    await flush();
    expect(batches()).toEqual([
      [
        {
          email_id: "a1",
          subject: "Subject a1",
          sent_on: "2025-03-03T14:05:00.0000000",
          client_id: 1,
          date: "2025-03-03",
          minutes: 30,
        },
        {
          email_id: "a2",
          subject: "Subject a2",
          sent_on: "2025-03-03T09:00:00.0000000",
          client_id: 1,
          date: "2025-03-03",
          minutes: 90,
        },
      ],
    ]);
    expect(loads()).toBe(2);
    expect(bridge.calls("get_week_view")).toEqual([{ weekStart: WEEK }]);
    expect(toasts()).toEqual([["Logged 2h for Acme", null]]);
    expect(screen.queryByTitle("Subject a1")).toBeNull();
    // Another client's choice stays.
    expect(within(card("g1")).getByRole("button", { name: "15m" })).toHaveAttribute("aria-pressed", "true");
  });

  it("sends only the e-mails with a duration; the others stay pending without one", async () => {
    await show();
    pick("a4", "2h");
    fireEvent.click(logButton("Acme", 1));
    await flush();
    expect(batches().map((b) => b.map((e) => [e.email_id, e.date, e.minutes]))).toEqual([[["a4", "2025-03-04", 120]]]);
    // 22:30 local stays on the 4th
    expect(within(card("a3")).queryAllByRole("button", { pressed: true })).toEqual([]);
  });

  it("keeps every Log button disabled until the batch and its reload have ended", async () => {
    const logged = deferred<null>();
    bridge.on("log_email_batch", () => logged.promise);
    await show();
    pick("a1", "30m");
    pick("g1", "15m");
    fireEvent.click(logButton("Acme"));
    fireEvent.click(logButton("Acme"));
    expect(logButton("Acme")).toBeDisabled();
    expect(logButton("Globex")).toBeDisabled();
    fireEvent.click(logButton("Globex"));
    expect(batches()).toHaveLength(1);
    expect(within(logButton("Acme")).getByText("", { selector: "svg.animate-spin" })).toBeInTheDocument();
    expect(logButton("Globex").querySelector(".animate-spin")).toBeNull();

    const reload = deferred<EmailSuggestion[]>();
    bridge.on("get_email_suggestions", () => reload.promise);
    suggestions[WEEK] = suggestions[WEEK].filter((e) => e.id !== "a1");
    await act(async () => logged.resolve(null));
    await flush();
    expect(logButton("Globex")).toBeDisabled();
    expect(toasts()).toEqual([]);

    await act(async () => reload.resolve(suggestions[WEEK]));
    await flush();
    expect(logButton("Globex")).toBeEnabled();
    expect(toasts()).toEqual([["Logged 30m for Acme", null]]);
  });

  it("a logged batch leaves the page even when the reload fails, without a toast", async () => {
    await show();
    pick("a1", "30m");
    bridge.on("get_email_suggestions", () => {
      throw "Outlook went away";
    });
    fireEvent.click(logButton("Acme"));
    await flush();
    expect(batches()).toHaveLength(1);
    expect(screen.queryByTitle("Subject a1")).toBeNull();
    expect(screen.getByTitle("Subject a2")).toBeInTheDocument();
    expect(within(batch("Acme")).queryByRole("button", { name: /^Log / })).toBeNull();
    expect(toasts()).toEqual([]);
  });

  it("a failed batch keeps its choices for another press, without reload; its toast gives the host's text", async () => {
    bridge.on("log_email_batch", () => {
      throw "FOREIGN KEY constraint failed";
    });
    await show();
    pick("a1", "1h");
    fireEvent.click(logButton("Acme"));
    await flush();
    expect(loads()).toBe(1);
    expect(bridge.calls("get_week_view")).toEqual([]);
    expect(toasts()).toEqual([["FOREIGN KEY constraint failed", null]]);
    expect(failureToasts()).toEqual(["FOREIGN KEY constraint failed"]);
    expect(logButton("Acme")).toBeEnabled();
    expect(logButton("Acme")).toHaveTextContent("Log 1h for Acme");
  });
});

describe("dismissing", () => {
  it("a card's cross dismisses the e-mail and drops it with its choice, without a reload", async () => {
    await show();
    pick("g1", "15m");
    fireEvent.click(within(card("g1")).getByRole("button", { name: "Dismiss" }));
    await flush();
    expect(bridge.calls("dismiss_email_item")).toEqual([{ itemKey: "g1" }]);
    // The prompt window hears of it through the pages' own event.
    expect(bridge.calls("plugin:event|emit")).toEqual([{ event: "email-dismissed", payload: "g1" }]);
    expect(screen.queryByTitle("Subject g1")).toBeNull();
    expect(loads()).toBe(1);
    expect(toasts()).toEqual([]);
  });

  it("an unmatched row's cross dismisses it", async () => {
    await show();
    fireEvent.click(within(screen.getByTestId("unmatched-fold")).getByRole("button", { name: "Dismiss" }));
    await flush();
    expect(bridge.calls("dismiss_email_item")).toEqual([{ itemKey: "u1" }]);
    expect(screen.queryByTestId("unmatched-fold")).toBeNull();
  });

  it("a failed dismissal keeps the e-mail with its choice and says why", async () => {
    bridge.on("dismiss_email_item", () => {
      throw "database is locked";
    });
    await show();
    pick("g1", "15m");
    fireEvent.click(within(card("g1")).getByRole("button", { name: "Dismiss" }));
    await flush();
    expect(within(card("g1")).getByRole("button", { name: "15m" })).toHaveAttribute("aria-pressed", "true");
    expect(bridge.calls("plugin:event|emit")).toEqual([]);
    expect(failureToasts()).toEqual(["database is locked"]);
  });
});

describe("loads", () => {
  it("moving the week loads it and drops the choices of e-mails it does not hold", async () => {
    await show();
    pick("a1", "30m");
    fireEvent.click(screen.getByRole("button", { name: "Next week" }));
    await flush();
    expect(bridge.calls("get_email_suggestions")).toEqual([{ weekStart: WEEK }, { weekStart: NEXT_WEEK }]);
    expect(screen.getByTestId("week-label")).toHaveTextContent("Mar 9 – Mar 15, 2025");
    expect(screen.getByTitle("Subject n1")).toBeInTheDocument();
    expect(bridge.calls("get_week_view")).toEqual([{ weekStart: NEXT_WEEK }]);

    fireEvent.click(screen.getByRole("button", { name: "Previous week" }));
    await flush();
    expect(within(card("a1")).queryAllByRole("button", { pressed: true })).toEqual([]);
  });

  it("drops an answer for a week no longer shown", async () => {
    const old = deferred<EmailSuggestion[]>();
    bridge.on("get_email_suggestions", (a) => (a.weekStart === WEEK ? old.promise : suggestions[NEXT_WEEK]));
    await show();
    fireEvent.click(screen.getByRole("button", { name: "Next week" }));
    await flush();
    expect(screen.getByTitle("Subject n1")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Refresh" })).toBeDisabled();

    await act(async () => old.resolve(suggestions[WEEK]));
    await flush();
    expect(screen.queryByTitle("Subject a1")).toBeNull();
    expect(screen.getByTitle("Subject n1")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Refresh" })).toBeEnabled();
  });

  it("reloads on Refresh and on every logs-updated, for the week shown", async () => {
    await show();
    suggestions[WEEK] = [mail("late", "2025-03-05T09:00:00.0000000", GLOBEX)];
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await flush();
    expect(screen.getByTitle("Subject late")).toBeInTheDocument();

    fireEvent.click(screen.getByRole("button", { name: "Next week" }));
    await flush();
    await act(async () => bridge.emit("logs-updated"));
    await flush();
    expect(bridge.calls("get_email_suggestions").map((a) => a!.weekStart)).toEqual([WEEK, WEEK, NEXT_WEEK, NEXT_WEEK]);
    expect(bridge.listenerCount("logs-updated")).toBe(1);
  });

  it("keeps the lists when a load fails and lets Refresh be pressed again", async () => {
    await show();
    bridge.on("get_logged_emails", () => {
      throw "database is locked";
    });
    suggestions[WEEK] = [];
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await flush();
    expect(screen.getByTitle("Subject a1")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Refresh" })).toBeEnabled();
  });
});

describe("a load that fails", () => {
  const UNREAD = "The e-mails could not be read";
  const NONE = "No sent emails found for this week";
  const HINT = "Make sure Outlook is running and your customers have domain matching configured in Settings.";
  const GONE = "Outlook went away";
  const failing = () => {
    throw GONE;
  };
  const LOGGED_A0: LoggedEmailGroup = {
    log_id: 5, client_id: 1, client_name: "Acme", date: "2025-03-03", total_hours: 0.5,
    emails: [{ conversation_id: "a0", subject: "Subject a0", sent_on: "2025-03-03T08:00:00", minutes_assigned: 30 }],
  };

  it.each(["get_email_suggestions", "get_logged_emails"])(
    "the first load failing in %s shows the empty state and the host's text, until a load answers",
    async (cmd) => {
      const answer = bridge.handler(cmd);
      bridge.on(cmd, failing);
      await show();
      expect(screen.getByText(NONE)).toBeInTheDocument();
      expect(screen.getByText(HINT)).toBeInTheDocument();
      expect(screen.getByRole("alert")).toHaveTextContent(`${UNREAD}${GONE}`);
      expect(screen.queryByTestId("pending-spinner")).toBeNull();

      bridge.on(cmd, answer);
      fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
      await flush();
      expect(screen.queryByRole("alert")).toBeNull();
      expect(screen.queryByText(NONE)).toBeNull();
      expect(card("a1")).toBeInTheDocument();
    },
  );

  it("a failed load of another week shows none of the week before, nor a failure of it said late", async () => {
    loggedGroups[WEEK] = [LOGGED_A0];
    await show();
    expect(screen.getByRole("button", { name: /Logged This Week/ })).toHaveTextContent("Logged This Week1");
    // A reload of this week is on its way when the week is moved; the host then refuses it.
    const reload = deferred<EmailSuggestion[]>();
    bridge.on("get_email_suggestions", (a) => (a.weekStart === WEEK ? reload.promise : failing()));
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    fireEvent.click(screen.getByRole("button", { name: "Next week" }));
    await flush();
    await act(async () => reload.reject("Command get_email_suggestions was replaced by a newer call"));
    await flush();

    expect(screen.getByTestId("week-label")).toHaveTextContent("Mar 9 – Mar 15, 2025");
    expect(screen.getByRole("alert")).toHaveTextContent(`${UNREAD}${GONE}`);
    expect(screen.getByText(NONE)).toBeInTheDocument();
    expect(screen.queryByTitle("Subject a1")).toBeNull();
    expect(screen.queryByText("Logged This Week")).toBeNull();
  });
});

describe("the two lists agree with what was written during a slow read", () => {
  const LOGGED_A1: LoggedEmailGroup = {
    log_id: 6, client_id: 1, client_name: "Acme", date: "2025-03-03", total_hours: 0.5,
    emails: [{ conversation_id: "a1", subject: "Subject a1", sent_on: "2025-03-03T14:05:00.0000000", minutes_assigned: 30 }],
  };
  // Where the page shows the e-mail: its pending card, its logged entry (the only one this week).
  const where = () => [
    ...(screen.queryByTitle("Subject a1") ? ["pending"] : []),
    ...(screen.queryAllByTestId("logged-group").some((g) => g.textContent!.includes("1 email")) ? ["logged"] : []),
  ];

  it.each([
    ["the prompt", false],
    ["the tracker's Log button", true],
  ])("an e-mail logged from %s is in one list or both, never in neither", async (_, fromPage) => {
    await show();
    expect(where()).toEqual(["pending"]);
    // Each read of the sent mail runs its script in turn; its data part, which reads the dismissals,
    // comes after the script.
    const scripts: (() => void)[] = [];
    bridge.on("get_email_suggestions", async (a) => {
      await new Promise<void>((r) => scripts.push(r));
      return suggestions[a.weekStart as string];
    });
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await flush();
    // The host logs it as it logs a batch: an entry with its e-mail, no longer pending, and the event.
    bridge.on("log_email_batch", () => {
      suggestions[WEEK] = suggestions[WEEK].filter((e) => e.id !== "a1");
      loggedGroups[WEEK] = [LOGGED_A1];
      return null;
    });
    if (fromPage) {
      pick("a1", "30m");
      fireEvent.click(logButton("Acme"));
    } else {
      await act(async () => {
        await bridge.invoke("log_email_batch", { entries: [] });
        bridge.emit("logs-updated");
      });
    }
    await flush();
    expect(where()).toEqual(fromPage ? ["logged"] : ["pending"]);

    // The read begun before the log answers first; the reload after the log waits for its own script.
    expect(scripts).toHaveLength(2);
    await act(async () => scripts[0]());
    await flush();
    expect(where()).toEqual(["logged"]);
    await act(async () => scripts[1]());
    await flush();
    expect(where()).toEqual(["logged"]);
  });
});

describe("logged e-mails", () => {
  const ENTRY: LoggedEmailGroup = {
    log_id: 7,
    client_id: 1,
    client_name: "Acme",
    date: "2025-03-03",
    total_hours: 0.75,
    emails: [
      { conversation_id: "x1", subject: "Kickoff", sent_on: "2025-03-03T09:00:00", minutes_assigned: 30 },
      { conversation_id: "x2", subject: "Odd one", sent_on: "2025-03-03T10:00:00", minutes_assigned: 25 },
    ],
  };
  const OTHER: LoggedEmailGroup = { ...ENTRY, log_id: 8, client_id: 2, client_name: "Globex", emails: [ENTRY.emails[0]] };

  beforeEach(() => {
    loggedGroups[WEEK] = [ENTRY, OTHER];
  });

  const group = (name: string) =>
    screen.getAllByTestId("logged-group").find((g) => within(g).queryByText(name)) as HTMLElement;
  const header = (name: string) => group(name).querySelector("button") as HTMLElement;

  it("lists the entries with their count, folds the section, and expands a card", async () => {
    await show();
    const heading = screen.getByRole("button", { name: /Logged This Week/ });
    expect(heading).toHaveTextContent("Logged This Week2");
    expect(header("Acme")).toHaveTextContent("AcmeMon, Mar 3 · 2 emails0.75h");
    expect(within(group("Acme")).queryByText("Kickoff")).toBeNull();
    expect(heading).toHaveAttribute("aria-expanded", "true");
    expect(header("Acme")).toHaveAttribute("aria-expanded", "false");

    fireEvent.click(header("Acme"));
    expect(header("Acme")).toHaveAttribute("aria-expanded", "true");
    const rows = within(group("Acme")).getAllByTestId("logged-email");
    expect(rows.map((r) => r.textContent)).toEqual(["Kickoff30m", "Odd one25m"]);

    fireEvent.click(heading);
    await flush();
    expect(screen.queryAllByTestId("logged-group")).toEqual([]);
    expect(heading).toHaveAttribute("aria-expanded", "false");
    fireEvent.click(heading);
    expect(within(group("Acme")).queryByText("Kickoff")).toBeNull();
  });

  it("re-allocates minutes: every e-mail is sent, then the lists and the week are re-read", async () => {
    await show();
    fireEvent.click(header("Acme"));
    fireEvent.click(within(group("Globex")).getByRole("button"));
    fireEvent.click(within(group("Acme")).getByRole("button", { name: "Adjust times" }));
    const rows = () => within(group("Acme")).getAllByTestId("logged-email");
    // 25 minutes is none of the choices: nothing is highlighted for it.
    expect(within(rows()[0]).getByRole("button", { name: "30m" })).toHaveAttribute("aria-pressed", "true");
    expect(within(rows()[1]).queryAllByRole("button", { pressed: true })).toEqual([]);
    expect(within(group("Acme")).getByText("New total: 55m")).toBeInTheDocument();

    fireEvent.click(within(rows()[0]).getByRole("button", { name: "1h" }));
    fireEvent.click(within(rows()[0]).getByRole("button", { name: "1h" }));
    expect(within(group("Acme")).getByText("New total: 1.42h")).toBeInTheDocument();
    // The header does not fold a card being edited; the other card keeps its own state.
    fireEvent.click(header("Acme"));
    expect(rows()).toHaveLength(2);
    expect(within(group("Globex")).getAllByTestId("logged-email")).toHaveLength(1);
    expect(within(group("Globex")).getByRole("button", { name: "Adjust times" })).toBeInTheDocument();

    const before = loads();
    fireEvent.click(within(group("Acme")).getByRole("button", { name: "Save" }));
    await flush();
    expect(bridge.calls("update_email_log_times")).toEqual([
      {
        logId: 7,
        updates: [
          { conversation_id: "x1", minutes: 60 },
          { conversation_id: "x2", minutes: 25 },
        ],
      },
    ]);
    expect(loads()).toBe(before + 1);
    expect(bridge.calls("get_week_view")).toEqual([{ weekStart: WEEK }]);
    expect(toasts()).toEqual([["Email times updated", null]]);
    expect(within(group("Acme")).queryByText(/^New total/)).toBeNull();
    expect(within(group("Acme")).getByRole("button", { name: "Adjust times" })).toBeInTheDocument();
  });

  it("Cancel closes the editor; a failed save keeps it open with its values", async () => {
    bridge.on("update_email_log_times", () => {
      throw "database is locked";
    });
    await show();
    fireEvent.click(header("Acme"));
    fireEvent.click(within(group("Acme")).getByRole("button", { name: "Adjust times" }));
    fireEvent.click(within(group("Acme")).getAllByRole("button", { name: "2h" })[1]);
    fireEvent.click(within(group("Acme")).getByRole("button", { name: "Save" }));
    await flush();
    expect(within(group("Acme")).getByText("New total: 2.5h")).toBeInTheDocument();
    expect(within(group("Acme")).getByRole("button", { name: "Save" })).toBeEnabled();
    expect(failureToasts()).toEqual(["database is locked"]);
    expect(toasts()).toEqual([["database is locked", null]]);

    fireEvent.click(within(group("Acme")).getByRole("button", { name: "Cancel" }));
    expect(within(group("Acme")).queryByText(/^New total/)).toBeNull();
    expect(within(group("Acme")).getAllByTestId("logged-email").map((r) => r.textContent)).toEqual([
      "Kickoff30m",
      "Odd one25m",
    ]);
  });

  it("a logged entry's buttons name its client and day, the minutes their e-mail, and a new total is said anew", async () => {
    await show();
    fireEvent.click(header("Acme"));
    const acme = group("Acme");
    const adjust = within(acme).getByRole("button", { name: "Adjust times" });
    expect(adjust).toHaveAccessibleDescription("Acme Mon, Mar 3 · 2 emails");
    fireEvent.click(adjust);
    for (const name of ["Cancel", "Save"]) {
      expect(within(acme).getByRole("button", { name })).toHaveAccessibleDescription("Acme Mon, Mar 3 · 2 emails");
    }
    const rows = within(acme).getAllByTestId("logged-email");
    expect(rows.map((r) => r.getAttribute("role"))).toEqual(["group", "group"]);
    expect(rows[1]).toHaveAccessibleName("Odd one");
    expect(within(rows[1]).getByRole("button", { name: "1h" })).toHaveAccessibleDescription("Odd one");

    const total = within(acme).getByText("New total: 55m");
    const region = total.closest('[role="status"]');
    expect(region).not.toBeNull();
    fireEvent.click(within(rows[1]).getByRole("button", { name: "1h" }));
    const next = within(acme).getByText("New total: 1.5h");
    expect(next).not.toBe(total);
    expect(next.parentElement).toBe(region);
  });
});

describe("what a screen reader is told", () => {
  it("the week label is a live text whose new week comes in an element of its own", async () => {
    await show();
    const label = screen.getByTestId("week-label");
    expect(label).toHaveAttribute("role", "status");
    const shown = within(label).getByText("Mar 2 – Mar 8, 2025");
    fireEvent.click(screen.getByRole("button", { name: "Next week" }));
    await flush();
    expect(screen.getByTestId("week-label")).toBe(label);
    const next = within(label).getByText("Mar 9 – Mar 15, 2025");
    expect(next).not.toBe(shown);
    expect(next.parentElement).toBe(label);
  });

  it("a card is a group named by its subject; its buttons are described by its subject and sent line", async () => {
    await show();
    const a1 = card("a1");
    expect(a1).toHaveAttribute("role", "group");
    expect(a1).toHaveAccessibleName("Subject a1");
    const about = /^Subject a1 Mon, Mar 3 · 2:05\sPM · acme\.com$/;
    expect(within(a1).getByRole("button", { name: "Dismiss" })).toHaveAccessibleDescription(about);
    for (const label of ["15m", "30m", "1h", "1.5h", "2h"]) {
      expect(within(a1).getByRole("button", { name: label })).toHaveAccessibleDescription(about);
    }
    expect(within(card("a2")).getByRole("button", { name: "15m" })).toHaveAccessibleDescription(
      /^Subject a2 Mon, Mar 3 · 9:00\sAM$/,
    );

    // A client's line is a heading under the day's, read as one.
    const heading = within(batch("Acme")).getByRole("heading", { level: 4 });
    expect(heading).toHaveTextContent("Acme·2 emails");
    // The Log button, named with the client, is described by its day; the bar is a group of its own.
    pick("a1", "30m");
    pick("g1", "1h");
    expect(logButton("Acme")).toHaveAccessibleDescription("Monday, Mar 3");
    expect(logButton("Globex")).toHaveAccessibleDescription("Monday, Mar 3");
    expect(logButton("Acme").closest('[role="group"]')).toHaveTextContent("1 email · 30m total");

    const fold = screen.getByTestId("unmatched-fold");
    expect(within(fold).getByRole("button", { name: "Dismiss" })).toHaveAccessibleDescription(
      /^Subject u1 10:00\sAM · other\.net$/,
    );
  });
});

describe("the focus as e-mails and the editor go", () => {
  const keyboardPress = async (el: HTMLElement) => {
    act(() => el.focus());
    fireEvent.click(el);
    await flush();
  };
  const cross = (id: string) => within(card(id)).getByRole("button", { name: "Dismiss" });
  const minute = (id: string, label = "15m") => within(card(id)).getByRole("button", { name: label });

  it.each([
    // [the case, what is chosen first, the control pressed, where the focus goes]
    ["a dismissed e-mail", [], () => cross("a1"), () => minute("a2")],
    ["the last e-mail dismissed", [], () => cross("a4"), () => minute("a3")],
    ["a logged batch", ["a1", "a2"], () => logButton("Acme"), () => minute("g1")],
    ["a batch logged beside an e-mail left without a choice", ["a2"], () => logButton("Acme"), () => minute("g1")],
  ] as const)("after %s, goes to the next e-mail's first control that does not write, and a second press writes nothing", async (_, chosen, control, then) => {
    await show();
    for (const id of chosen) pick(id, "15m");
    await keyboardPress(control());
    expect(then()).toHaveFocus();
    const writes = [bridge.calls("dismiss_email_item").length, bridge.calls("log_email_batch").length];
    // The double press: its second Enter lands where the focus went.
    fireEvent.click(document.activeElement!);
    await flush();
    expect([bridge.calls("dismiss_email_item").length, bridge.calls("log_email_batch").length]).toEqual(writes);
  });

  it.each(["Save", "Cancel"])("after the logged entry's %s, goes back to its Adjust times", async (done) => {
    loggedGroups[WEEK] = [
      {
        log_id: 7,
        client_id: 1,
        client_name: "Acme",
        date: "2025-03-03",
        total_hours: 0.5,
        emails: [{ conversation_id: "x1", subject: "Kickoff", sent_on: "2025-03-03T09:00:00", minutes_assigned: 30 }],
      },
    ];
    await show();
    const group = screen.getByTestId("logged-group");
    fireEvent.click(group.querySelector("button")!);
    await keyboardPress(within(group).getByRole("button", { name: "Adjust times" }));
    await keyboardPress(within(group).getByRole("button", { name: done }));
    expect(within(group).queryByRole("button", { name: done })).toBeNull();
    expect(within(group).getByRole("button", { name: "Adjust times" })).toHaveFocus();
  });
});

it("gives the focus back to Refresh once the lists are read, though the engine took it off while it was disabled", async () => {
  await show();
  const answer = deferred<EmailSuggestion[]>();
  bridge.on("get_email_suggestions", () => answer.promise);
  await expectFocusBackOnceEnabled(() => screen.getByRole("button", { name: "Refresh" }), () => answer.resolve([]));
});
