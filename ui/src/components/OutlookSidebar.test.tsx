import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { MotionGlobalConfig } from "framer-motion";
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { useAppStore } from "@/lib/store";
import type { CalendarSuggestion, LogEntry, WeekView } from "@/lib/types";
import { toISODate } from "@/lib/utils";
import { installBridge, type BridgeDouble } from "@/test/bridgeDouble";
import { deferred } from "@/test/deferred";
import { expectFocusBackOnceEnabled } from "@/test/blurOnDisable";
import { failureToasts } from "@/test/failureToasts";
import { OutlookSidebar } from "./OutlookSidebar";

function suggestion(over: Partial<CalendarSuggestion>): CalendarSuggestion {
  return {
    id: "id",
    subject: "Meeting",
    start_time: "2024-01-11T14:00:00.0000000",
    end_time: "2024-01-11T14:20:00.0000000",
    duration_hours: 1,
    matched_client_id: null,
    matched_client_name: null,
    match_reason: "",
    attendees: [],
    ...over,
  };
}

const STANDUP = suggestion({
  id: "AAA_202401110900",
  subject: "Acme standup",
  start_time: "2024-01-11T09:00:00.0000000",
  duration_hours: 1,
  matched_client_id: 4,
  matched_client_name: "Acme",
  match_reason: "nickname",
});
const LUNCH = suggestion({ id: "BBB_202401121230", subject: "Team lunch", start_time: "2024-01-12T12:30:00.0000000", duration_hours: 0.5 });
const REVIEW = suggestion({
  id: "CCC_202401151600",
  subject: "Globex review",
  start_time: "2024-01-15T16:00:00.0000000+01:00",
  duration_hours: 0.25,
  matched_client_id: 9,
  matched_client_name: "Globex",
  match_reason: "domain",
});

function week(start: string): WeekView {
  return { week_start: start, week_end: start, days: [], total_hours: 0 };
}

let bridge: BridgeDouble;
let calendar: CalendarSuggestion[];
let nextLogId: number;

function logEntry(data: Omit<LogEntry, "id">): LogEntry {
  return { id: nextLogId++, ...data };
}

const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});

beforeEach(() => {
  calendar = [STANDUP, LUNCH, REVIEW];
  nextLogId = 100;
  bridge = installBridge({
    get_outlook_suggestions: () => calendar,
    get_week_view: (a) => week(a.weekStart as string),
    log_from_suggestion: (a) => {
      calendar = calendar.filter((s) => s.id !== a.suggestionId);
      return logEntry({
        client_id: a.clientId as number,
        preset_id: null,
        date: a.date as string,
        hours: a.durationHours as number,
        notes: a.subject as string,
      });
    },
    create_log: (a) => logEntry(a.data as Omit<LogEntry, "id">),
    dismiss_calendar_item: (a) => {
      calendar = calendar.filter((s) => s.id !== a.itemKey);
      return null;
    },
  });
  useAppStore.setState({
    outlookSuggestions: [...calendar],
    busySuggestions: [],
    toasts: [],
    isSyncing: false,
    weekView: null,
  });
});

const card = (subject: string) => screen.getByText(subject).closest('[data-testid="calendar-suggestion"]') as HTMLElement;
const toasts = () => useAppStore.getState().toasts.map((t) => ({ message: t.message, log_id: t.log_id }));

describe("the calendar column's cards", () => {
  it("shows each appointment's local day, time and length, its match and its action", () => {
    render(<OutlookSidebar />);
    expect(screen.getByTestId("suggestion-count")).toHaveTextContent("3");
    const cards = screen.getAllByTestId("calendar-suggestion");
    expect(cards.map((c) => c.querySelector("p")!.textContent)).toEqual([
      "Acme standup",
      "Team lunch",
      "Globex review",
    ]);

    const standup = within(card("Acme standup"));
    expect(standup.getByText(/^Thu, Jan 11 · 9:00\sAM · 1h$/)).toBeInTheDocument();
    expect(standup.getByText("Acme")).toBeInTheDocument();
    expect(standup.getByText("via nickname")).toBeInTheDocument();
    expect(standup.getByRole("button", { name: "Add to log" })).toBeInTheDocument();
    expect(standup.getByText("Acme standup")).toHaveAttribute("title", "Acme standup");

    const lunch = within(card("Team lunch"));
    expect(lunch.getByText(/^Fri, Jan 12 · 12:30\sPM · 0.5h$/)).toBeInTheDocument();
    expect(lunch.queryByText(/^via /)).toBeNull();
    expect(lunch.getByRole("button", { name: "Log as Misc" })).toHaveAttribute(
      "title",
      "Log as Misc — meeting name saved as note",
    );

    // 16:00 at UTC+1 is 10:00 in New York.
    expect(within(card("Globex review")).getByText(/^Mon, Jan 15 · 10:00\sAM · 0.25h$/)).toBeInTheDocument();
  });

  it("shows the empty text without a badge when nothing is offered", () => {
    useAppStore.setState({ outlookSuggestions: [] });
    render(<OutlookSidebar />);
    expect(screen.getByText("No Outlook suggestions right now")).toBeInTheDocument();
    expect(screen.queryByTestId("suggestion-count")).toBeNull();
  });

  it("treats a client id of 0 as no match", () => {
    useAppStore.setState({ outlookSuggestions: [suggestion({ id: "z", subject: "Zero", matched_client_id: 0 })] });
    render(<OutlookSidebar />);
    expect(screen.getByRole("button", { name: "Log as Misc" })).toBeInTheDocument();
  });
});

describe("logging an appointment", () => {
  it("Add to log writes it for its client on its own day, re-reads week and list, and offers UNDO", async () => {
    render(<OutlookSidebar />);
    fireEvent.click(within(card("Acme standup")).getByRole("button", { name: "Add to log" }));
    await flush();
    expect(bridge.calls("log_from_suggestion")).toEqual([
      { suggestionId: STANDUP.id, clientId: 4, durationHours: 1, date: "2024-01-11", subject: "Acme standup" },
    ]);
    expect(bridge.calls("create_log")).toEqual([]);
    expect(bridge.calls("get_week_view")).toHaveLength(1);
    expect(bridge.calls("get_outlook_suggestions")).toEqual([{ date: toISODate(new Date()) }]);
    expect(toasts()).toEqual([{ message: "Logged 1h — Acme standup", log_id: 100 }]);
    expect(screen.queryByText("Acme standup")).toBeNull();
    expect(screen.getByTestId("suggestion-count")).toHaveTextContent("2");
  });

  it("Log as Misc writes a log without client or preset, then dismisses the appointment", async () => {
    render(<OutlookSidebar />);
    fireEvent.click(within(card("Team lunch")).getByRole("button", { name: "Log as Misc" }));
    await flush();
    expect(bridge.calls("create_log")).toEqual([
      { data: { client_id: null, preset_id: null, date: "2024-01-12", hours: 0.5, notes: "Team lunch" } },
    ]);
    expect(bridge.calls("log_from_suggestion")).toEqual([]);
    expect(bridge.calls("dismiss_calendar_item")).toEqual([{ itemKey: LUNCH.id }]);
    const order = bridge.invoke.mock.calls.map((c) => c[0]);
    expect(order.indexOf("dismiss_calendar_item")).toBeLessThan(order.indexOf("get_outlook_suggestions"));
    expect(toasts()).toEqual([{ message: "Logged 0.5h — Team lunch", log_id: 100 }]);
    expect(screen.queryByText("Team lunch")).toBeNull();
  });

  it("a second click while the first runs writes nothing", async () => {
    const pending = deferred<LogEntry>();
    bridge.on("log_from_suggestion", () => pending.promise);
    render(<OutlookSidebar />);
    const standup = within(card("Acme standup"));
    const add = standup.getByRole("button", { name: "Add to log" });
    fireEvent.click(add);
    fireEvent.click(add);
    expect(add).toBeDisabled();
    expect(standup.getByRole("button", { name: "Dismiss" })).toBeDisabled();
    fireEvent.click(standup.getByRole("button", { name: "Dismiss" }));
    // The other cards stay usable.
    expect(within(card("Team lunch")).getByRole("button", { name: "Log as Misc" })).toBeEnabled();

    calendar = calendar.filter((s) => s.id !== STANDUP.id);
    await act(async () => pending.resolve(logEntry({ client_id: 4, preset_id: null, date: "2024-01-11", hours: 1, notes: "Acme standup" })));
    await flush();
    expect(bridge.calls("log_from_suggestion")).toHaveLength(1);
    expect(bridge.calls("dismiss_calendar_item")).toEqual([]);
    expect(toasts()).toHaveLength(1);
  });

  it.each([
    { action: "Add to log", subject: "Acme standup", command: "log_from_suggestion" },
    { action: "Log as Misc", subject: "Team lunch", command: "create_log" },
  ])(
    "$action: a card drawn anew while the log waits (the column reopened, the Dashboard visited again) refuses until the re-read drops it",
    async ({ action, subject, command }) => {
      const pending = deferred<void>();
      const answer = bridge.handler(command);
      bridge.on(command, (a) => pending.promise.then(() => answer(a)));
      const first = render(<OutlookSidebar />);
      fireEvent.click(within(card(subject)).getByRole("button", { name: action }));
      first.unmount();

      render(<OutlookSidebar />);
      const again = within(card(subject));
      expect(again.getByRole("button", { name: action })).toBeDisabled();
      expect(again.getByRole("button", { name: "Dismiss" })).toBeDisabled();
      fireEvent.click(again.getByRole("button", { name: action }));
      fireEvent.click(again.getByRole("button", { name: "Dismiss" }));
      // Another appointment is not held up.
      expect(within(card("Globex review")).getByRole("button", { name: "Add to log" })).toBeEnabled();

      await act(async () => pending.resolve());
      await flush();
      expect(bridge.calls(command)).toHaveLength(1);
      expect(screen.queryByText(subject)).toBeNull();
      expect(toasts()).toHaveLength(1);
    },
  );

  it("shows the toast with UNDO even when the dismissal after Log as Misc fails, and says it failed", async () => {
    bridge.on("dismiss_calendar_item", () => {
      throw "database is locked";
    });
    render(<OutlookSidebar />);
    fireEvent.click(within(card("Team lunch")).getByRole("button", { name: "Log as Misc" }));
    await flush();
    expect(bridge.calls("create_log")).toHaveLength(1);
    expect(bridge.calls("get_week_view")).toHaveLength(1);
    expect(bridge.calls("get_outlook_suggestions")).toHaveLength(1);
    expect(toasts()).toEqual([
      { message: "database is locked", log_id: undefined },
      { message: "Logged 0.5h — Team lunch", log_id: 100 },
    ]);
    expect(failureToasts()).toEqual(["database is locked"]);
    // Not dismissed, so the host still offers it.
    expect(screen.getByText("Team lunch")).toBeInTheDocument();
  });

  it("shows the toast with UNDO even when the week cannot be re-read", async () => {
    bridge.on("get_week_view", () => {
      throw "database is locked";
    });
    render(<OutlookSidebar />);
    fireEvent.click(within(card("Acme standup")).getByRole("button", { name: "Add to log" }));
    await flush();
    expect(bridge.calls("get_outlook_suggestions")).toHaveLength(1);
    expect(toasts()).toEqual([{ message: "Logged 1h — Acme standup", log_id: 100 }]);
  });

  it("a failing log ends the action: no re-read, a toast with the host's text, the card stays for another try", async () => {
    bridge.on("log_from_suggestion", () => {
      throw "FOREIGN KEY constraint failed";
    });
    render(<OutlookSidebar />);
    const add = within(card("Acme standup")).getByRole("button", { name: "Add to log" });
    fireEvent.click(add);
    await flush();
    expect(bridge.calls("get_week_view")).toEqual([]);
    expect(bridge.calls("get_outlook_suggestions")).toEqual([]);
    expect(bridge.calls("dismiss_calendar_item")).toEqual([]);
    expect(failureToasts()).toEqual(["FOREIGN KEY constraint failed"]);
    expect(toasts()).toEqual([{ message: "FOREIGN KEY constraint failed", log_id: undefined }]);
    expect(add).toBeEnabled();
  });

  it.each([[""], ["not a time"]])("an appointment whose start reads %j is logged today", async (start) => {
    useAppStore.setState({ outlookSuggestions: [suggestion({ id: "x", subject: "Odd", start_time: start })] });
    render(<OutlookSidebar />);
    expect(within(card("Odd")).getByText("1h")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Log as Misc" }));
    await flush();
    expect((bridge.calls("create_log")[0]!.data as LogEntry).date).toBe(toISODate(new Date()));
  });
});

describe("dismissing and refreshing", () => {
  it("the cross dismisses the appointment and re-reads the list only, without a toast", async () => {
    render(<OutlookSidebar />);
    fireEvent.click(within(card("Globex review")).getByRole("button", { name: "Dismiss" }));
    await flush();
    expect(bridge.calls("dismiss_calendar_item")).toEqual([{ itemKey: REVIEW.id }]);
    expect(bridge.calls("get_outlook_suggestions")).toHaveLength(1);
    expect(bridge.calls("get_week_view")).toEqual([]);
    expect(toasts()).toEqual([]);
    expect(screen.queryByText("Globex review")).toBeNull();
  });

  it("a failing dismissal leaves the card without re-reading, and says why", async () => {
    bridge.on("dismiss_calendar_item", () => {
      throw "database is locked";
    });
    render(<OutlookSidebar />);
    fireEvent.click(within(card("Globex review")).getByRole("button", { name: "Dismiss" }));
    await flush();
    expect(bridge.calls("get_outlook_suggestions")).toEqual([]);
    expect(failureToasts()).toEqual(["database is locked"]);
    expect(screen.getByText("Globex review")).toBeInTheDocument();
    expect(within(card("Globex review")).getByRole("button", { name: "Dismiss" })).toBeEnabled();
  });

  it("refresh re-reads the list for today and is disabled while it runs", async () => {
    const answer = deferred<CalendarSuggestion[]>();
    bridge.on("get_outlook_suggestions", () => answer.promise);
    render(<OutlookSidebar />);
    const refresh = screen.getByRole("button", { name: "Refresh suggestions" });
    expect(refresh).toHaveAttribute("title", "Refresh suggestions");
    fireEvent.click(refresh);
    expect(refresh).toBeDisabled();
    fireEvent.click(refresh);
    // The old cards stay while the list is re-read.
    expect(screen.getAllByTestId("calendar-suggestion")).toHaveLength(3);
    await act(async () => answer.resolve([]));
    await flush();
    expect(bridge.calls("get_outlook_suggestions")).toEqual([{ date: toISODate(new Date()) }]);
    expect(refresh).toBeEnabled();
    expect(screen.getByText("No Outlook suggestions right now")).toBeInTheDocument();
  });
});

describe("what a screen reader is told of a card", () => {
  it("is a group named by its subject; its buttons are described by the subject and the details", () => {
    render(<OutlookSidebar />);
    const standup = card("Acme standup");
    expect(standup).toHaveAttribute("role", "group");
    expect(standup).toHaveAccessibleName("Acme standup");
    const details = /^Acme standup Thu, Jan 11 · 9:00\sAM · 1h$/;
    expect(within(standup).getByRole("button", { name: "Dismiss" })).toHaveAccessibleDescription(details);
    expect(within(standup).getByRole("button", { name: "Add to log" })).toHaveAccessibleDescription(details);

    // The tooltip of Log as Misc is still heard, after the meeting it logs.
    const lunch = card("Team lunch");
    expect(within(lunch).getByRole("button", { name: "Log as Misc" })).toHaveAccessibleDescription(
      /^Team lunch Fri, Jan 12 · 12:30\sPM · 0\.5h Log as Misc — meeting name saved as note$/,
    );
  });
});
describe("the focus as a card goes", () => {
  it.each([
    // [the card, its control pressed; each control of a card writes]
    ["Acme standup", "Add to log"],
    ["Team lunch", "Log as Misc"],
    ["Globex review", "Dismiss"],
  ])("after %s's %s, goes to the column's heading, never to another card's control", async (subject, control) => {
    render(<OutlookSidebar />);
    const button = within(card(subject)).getByRole("button", { name: control });
    act(() => button.focus());
    fireEvent.click(button);
    await flush();
    expect(screen.queryByText(subject)).toBeNull();
    expect(screen.getByRole("heading", { name: "Outlook" })).toHaveFocus();
  });
});

it("gives the focus back to Refresh once the list is read, though the engine took it off while it was disabled", async () => {
  const answer = deferred<CalendarSuggestion[]>();
  bridge.on("get_outlook_suggestions", () => answer.promise);
  render(<OutlookSidebar />);
  await expectFocusBackOnceEnabled(() => screen.getByRole("button", { name: "Refresh suggestions" }), () =>
    answer.resolve([]),
  );
});
