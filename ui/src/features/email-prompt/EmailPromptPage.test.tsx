import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { MotionGlobalConfig } from "framer-motion";
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { useAppStore } from "@/lib/store";
import type { EmailBatchEntry, LoggedEmailGroup, PendingEmail } from "@/lib/types";
import { toISODate } from "@/lib/utils";
import { installBridge, type BridgeDouble } from "@/test/bridgeDouble";
import { deferred } from "@/test/deferred";
import { holdMotion } from "@/test/holdMotion";
import { EmailPromptPage } from "./EmailPromptPage";

function mail(id: string, over: Partial<PendingEmail> = {}): PendingEmail {
  return {
    id,
    subject: `Subject ${id}`,
    matched_client_id: 1,
    matched_client_name: "Acme",
    sent_on: "2025-03-05T14:05:00.0000000",
    ...over,
  };
}

let bridge: BridgeDouble;
let queue: PendingEmail[][];

const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

/** The host queues these and tells the page, as the poll does. */
async function poll(...emails: PendingEmail[]) {
  queue.push(emails);
  await act(async () => bridge.emit("fetch-pending-emails"));
  await flush();
}

async function start(...first: PendingEmail[]) {
  queue.push(first);
  const view = render(<EmailPromptPage />);
  await flush();
  return view;
}

const title = () => screen.getByText("Log email time?");
const subject = () => screen.queryByTitle(/^Subject /)?.textContent ?? null;
const pill = () => screen.queryByText(/^\+\d+ more$/)?.textContent ?? null;
const logButton = () => screen.getByTestId("prompt-log");
const cross = () => screen.getByRole("button", { name: /^(Close|Dismiss \(stays on email tracker\))$/ });
const choose = (label: string) => fireEvent.click(screen.getByRole("button", { name: label }));
const logged = () => bridge.calls("log_email_batch").map((a) => a!.entries as EmailBatchEntry[]);
const hides = () => bridge.calls("hide_email_popup").length;

async function skip() {
  fireEvent.click(cross());
  await flush();
}

async function logWith(label: string) {
  choose(label);
  fireEvent.click(logButton());
  await flush();
}

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});

beforeEach(() => {
  queue = [];
  useAppStore.setState({ toasts: [] });
  bridge = installBridge({
    get_pending_emails: () => queue.shift() ?? [],
    log_email_batch: () => null,
    hide_email_popup: () => null,
  });
});

describe("the prompt's list", () => {
  it("reads the queue at start and shows the header alone for an empty list", async () => {
    await start();
    expect(bridge.calls("get_pending_emails")).toEqual([{}]);
    expect(title()).toBeInTheDocument();
    expect(cross()).toHaveAttribute("title", "Close");
    expect(pill()).toBeNull();
    expect(screen.queryByTestId("prompt-log")).toBeNull();
    expect(screen.getByTestId("prompt-envelope")).toHaveStyle({ color: "#2dd4bf" });
    expect(bridge.listenerCount("fetch-pending-emails")).toBe(1);
    expect(bridge.listenerCount("logs-updated")).toBe(1);
  });

  it("appends each fetch in order, once per id, within and across answers", async () => {
    await start(mail("a"), mail("b"), mail("a", { subject: "RE: a", sent_on: "2025-03-05T15:00:00" }));
    expect(subject()).toBe("Subject a");
    expect(pill()).toBe("+1 more");

    await poll(mail("c"), mail("b"), mail("c"), mail("d"));
    expect(bridge.calls("get_pending_emails")).toHaveLength(2);
    expect(pill()).toBe("+3 more");

    const order: (string | null)[] = [];
    for (let i = 0; i < 4; i++) {
      order.push(subject());
      await skip();
    }
    expect(order).toEqual(["Subject a", "Subject b", "Subject c", "Subject d"]);
  });

  it("adds each answer to the list of the moment it arrives, whatever order the fetches end in", async () => {
    await start();
    const answers: ((emails: PendingEmail[]) => void)[] = [];
    bridge.on("get_pending_emails", () => new Promise((resolve) => answers.push(resolve)));
    await act(async () => bridge.emit("fetch-pending-emails"));
    await act(async () => bridge.emit("fetch-pending-emails"));
    expect(answers).toHaveLength(2);

    await act(async () => answers[1]([mail("b")]));
    await flush();
    await act(async () => answers[0]([mail("a"), mail("b")]));
    await flush();
    expect(subject()).toBe("Subject b");
    expect(pill()).toBe("+1 more");
    await skip();
    expect(subject()).toBe("Subject a");
    expect(pill()).toBeNull();
  });

  it("counts the waiting e-mails in the pill until one is left", async () => {
    await start(mail("a"), mail("b"), mail("c"));
    expect(pill()).toBe("+2 more");
    await logWith("15m");
    expect(pill()).toBe("+1 more");
    await logWith("15m");
    expect(pill()).toBeNull();
    expect(subject()).toBe("Subject c");
  });

  it("ignores a failing fetch", async () => {
    await start(mail("a"));
    bridge.on("get_pending_emails", () => {
      throw "not ready";
    });
    await poll();
    expect(subject()).toBe("Subject a");
    expect(pill()).toBeNull();
  });

  it("shows the current e-mail's client in its palette colour and the sent time", async () => {
    await start(mail("a", { matched_client_id: 9, matched_client_name: "Globex" }));
    expect(screen.getByTestId("prompt-envelope")).toHaveStyle({ color: "#6366f1" });
    expect(screen.getByText("Globex")).toHaveStyle({ color: "#6366f1" });
    expect(screen.getByText(/^2:05\sPM$/)).toBeInTheDocument();
    expect(cross()).toHaveAttribute("title", "Dismiss (stays on email tracker)");
  });

  it("stops listening when the page is torn down", async () => {
    const view = await start();
    view.unmount();
    await flush();
    expect(bridge.listenerCount("fetch-pending-emails")).toBe(0);
    expect(bridge.listenerCount("logs-updated")).toBe(0);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(hides()).toBe(0);
  });
});

describe("choosing and logging", () => {
  it("a second click on the chosen duration clears it; the log button waits for a choice", async () => {
    await start(mail("a"));
    expect(logButton()).toHaveTextContent("Select a duration above");
    expect(logButton()).toBeDisabled();
    choose("30m");
    expect(logButton()).toHaveTextContent("Log 30m for Acme");
    expect(logButton()).toBeEnabled();
    choose("30m");
    expect(logButton()).toHaveTextContent("Select a duration above");
    expect(logButton()).toBeDisabled();
    fireEvent.click(logButton());
    await flush();
    expect(logged()).toEqual([]);
  });

  it("logs one e-mail per call with the chosen minutes, dated the day it was sent", async () => {
    const a = mail("a", { subject: "Acme kickoff", sent_on: "2025-03-05T23:30:00.0000000", matched_client_id: 4 });
    await start(a, mail("b"));
    choose("1.5h");
    expect(logButton()).toHaveTextContent("Log 1.5h for Acme");
    fireEvent.click(logButton());
    await flush();
    expect(logged()).toEqual([
      [
        {
          email_id: "a",
          subject: "Acme kickoff",
          sent_on: "2025-03-05T23:30:00.0000000",
          client_id: 4,
          date: "2025-03-05",
          minutes: 90,
        },
      ],
    ]);
    expect(subject()).toBe("Subject b");
    expect(logButton()).toHaveTextContent("Select a duration above");
    expect(hides()).toBe(0);
  });

  it.each([
    ["with an offset, on its local day", "2025-03-06T02:30:00.0000000+01:00", "2025-03-05"],
    ["without an offset, as local time", "2025-03-06T00:15:00.0000000", "2025-03-06"],
    ["in universal time", "2025-03-06T03:00:00Z", "2025-03-05"],
    ["empty, today", "", toISODate(new Date())],
    ["unreadable, today", "someday", toISODate(new Date())],
  ])("an e-mail sent %s is dated %s", async (_case, sentOn, day) => {
    await start(mail("a", { sent_on: sentOn }));
    await logWith("1h");
    expect(logged()[0][0].date).toBe(day);
    expect(logged()[0][0].sent_on).toBe(sentOn);
  });

  it("a failed log keeps the e-mail current with its choice and says why", async () => {
    bridge.on("log_email_batch", () => {
      throw "database is locked";
    });
    await start(mail("a"), mail("b"));
    expect(screen.queryByRole("alert")).toBeNull();
    await logWith("2h");
    expect(screen.getByRole("alert")).toHaveTextContent(/^database is locked$/);
    expect(subject()).toBe("Subject a");
    expect(logButton()).toHaveTextContent("Log 2h for Acme");
    expect(logButton()).toBeEnabled();
    expect(screen.getByRole("button", { name: "2h" })).toHaveAttribute("aria-pressed", "true");
    expect(hides()).toBe(0);
  });

  const written = (): null => null;
  const locked = (): never => {
    throw "database is locked";
  };
  it.each([
    // [the case, where the focus stands once the log is over, the host's answer, the list]
    ["a log with another e-mail waiting", "the next e-mail's first duration", written, [mail("a"), mail("b")]],
    ["the last log", "the heading", written, [mail("a")]],
    // The log button writes: the focus waits on the heading, even for another try.
    ["a refused log", "the heading", locked, [mail("a"), mail("b")]],
  ] as const)("after %s, the focus held in the block stays in the page: %s", async (_case, where, answer, list) => {
    bridge.on("log_email_batch", answer);
    await start(...list);
    choose("15m");
    logButton().focus();
    fireEvent.click(logButton());
    await flush();
    // The next e-mail's block is drawn once the logged one has left.
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 0))));
    await flush();
    const want = {
      "the next e-mail's first duration": () => screen.getByRole("button", { name: "15m" }),
      "the heading": title,
    }[where];
    expect(document.activeElement).not.toBe(document.body);
    expect(want()).toHaveFocus();
  });

  it("the log button is disabled while its call runs; e-mails fetched meanwhile stay", async () => {
    let finish!: () => void;
    bridge.on("log_email_batch", () => new Promise((r) => (finish = () => r(null))));
    await start(mail("a"));
    choose("15m");
    fireEvent.click(logButton());
    fireEvent.click(logButton());
    expect(logButton()).toBeDisabled();
    await poll(mail("b"));
    expect(pill()).toBe("+1 more");
    await act(async () => finish());
    await flush();
    expect(logged()).toHaveLength(1);
    expect(subject()).toBe("Subject b");
    expect(hides()).toBe(0);
  });

  it("while a log runs the minute buttons and the cross stay usable, and the entry sent does not change", async () => {
    let finish!: () => void;
    bridge.on("log_email_batch", () => new Promise((r) => (finish = () => r(null))));
    await start(mail("a"), mail("b"));
    choose("15m");
    fireEvent.click(logButton());
    choose("1h");
    expect(screen.getByRole("button", { name: "1h" })).toHaveAttribute("aria-pressed", "true");
    await skip();
    expect(subject()).toBe("Subject b");

    await act(async () => finish());
    await flush();
    expect(logged().map((entries) => entries.map((e) => [e.email_id, e.minutes]))).toEqual([[["a", 15]]]);
    expect(subject()).toBe("Subject b");
    expect(hides()).toBe(0);
  });

  it("logging the last e-mail hides the window; the next show lists only new e-mails", async () => {
    await start(mail("a"));
    await logWith("30m");
    expect(hides()).toBe(1);
    expect(screen.queryByTestId("prompt-log")).toBeNull();
    expect(cross()).toHaveAttribute("title", "Close");
    await poll(mail("b"));
    expect(subject()).toBe("Subject b");
    expect(pill()).toBeNull();
  });

  it("drops an e-mail it has logged from later fetches, but still asks about a reply", async () => {
    const first = mail("a", { sent_on: "2025-03-05T10:00:00.0000000" });
    await start(first);
    await logWith("15m");
    expect(hides()).toBe(1);

    // Two polls met at their boundary: the same e-mail again, and nothing else.
    await poll({ ...first });
    expect(subject()).toBeNull();
    expect(hides()).toBe(2);

    await poll({ ...first }, mail("a", { subject: "RE: a", sent_on: "2025-03-05T11:00:00.0000000" }));
    expect(screen.getByTitle("RE: a")).toBeInTheDocument();
    expect(pill()).toBeNull();
  });
});

describe("while an e-mail's block fades out", () => {
  it("the focus waits on the heading and a key goes to the page: Escape hides the window, the block's buttons take none", async () => {
    const restoreMotion = holdMotion();
    try {
      await start(mail("a"), mail("b"));
      choose("15m");
      const chosen = screen.getByRole("button", { name: "15m" });
      act(() => chosen.focus());
      fireEvent.click(logButton());
      await flush();
      expect(logged()).toHaveLength(1);
      expect(chosen.isConnected).toBe(true); // still drawn as it leaves
      expect(chosen.closest("[inert]")).not.toBeNull();
      expect(title()).toHaveFocus();
      fireEvent.keyDown(document.activeElement!, { key: "Escape" });
      expect(hides()).toBe(1);
      fireEvent.keyDown(chosen, { key: "Escape" });
      expect(hides()).toBe(1);
    } finally {
      restoreMotion();
    }
  });
});

describe("e-mails logged elsewhere", () => {
  // The host's logged e-mails by the first day of their log's week, as get_logged_emails answers.
  let loggedByWeek: Record<string, LoggedEmailGroup[]>;
  const WEEK = "2025-03-02"; // the Sunday before mail()'s Wednesday

  beforeEach(() => {
    loggedByWeek = {};
    bridge.on("get_logged_emails", (a) => loggedByWeek[a.weekStart as string] ?? []);
  });

  /** The Email Tracker logs these e-mails in one log, on the day of the first, in the given week. */
  function trackerLogs(week: string, ...emails: PendingEmail[]) {
    (loggedByWeek[week] ??= []).push({
      log_id: 51,
      client_id: 1,
      client_name: "Acme",
      date: emails[0].sent_on.slice(0, 10),
      total_hours: 0.25,
      emails: emails.map((e) => ({ conversation_id: e.id, subject: e.subject, sent_on: e.sent_on, minutes_assigned: 15 })),
    });
  }
  const asked = () => bridge.calls("get_logged_emails").map((a) => a.weekStart);

  async function logsUpdated() {
    await act(async () => bridge.emit("logs-updated"));
    await flush();
  }

  it("drops an e-mail the host now holds as logged, and hides once the list is empty", async () => {
    await start(mail("a"), mail("b"));
    choose("15m");
    trackerLogs(WEEK, mail("a"));
    await logsUpdated();
    expect(asked()).toEqual([WEEK, WEEK]); // after the fetch, and on the event
    expect(subject()).toBe("Subject b");
    expect(pill()).toBeNull();
    expect(logButton()).toHaveTextContent("Select a duration above");
    expect(hides()).toBe(0);

    trackerLogs(WEEK, mail("b"));
    await logsUpdated();
    expect(subject()).toBeNull();
    expect(hides()).toBe(1);
    expect(logged()).toEqual([]);

    // Queued again by two polls met at their boundary: not asked about again.
    await poll(mail("a"));
    expect(subject()).toBeNull();
  });

  it("keeps a reply in a logged conversation, and e-mails of other weeks than the logged one", async () => {
    const reply = mail("a", { subject: "RE: a", sent_on: "2025-03-05T16:00:00.0000000" });
    const later = mail("a2", { sent_on: "2025-03-12T09:00:00.0000000" });
    await start(reply, later);
    trackerLogs(WEEK, mail("a"));
    await logsUpdated();
    expect(asked().slice(-2)).toEqual([WEEK, "2025-03-09"]);
    expect(screen.getByTitle("RE: a")).toBeInTheDocument();
    expect(pill()).toBe("+1 more");

    trackerLogs("2025-03-09", later);
    await logsUpdated();
    expect(screen.getByTitle("RE: a")).toBeInTheDocument();
    expect(pill()).toBeNull();
  });

  it("drops a fetched e-mail that was logged before the poll found it", async () => {
    trackerLogs(WEEK, mail("a"));
    await start(mail("a"));
    expect(subject()).toBeNull();
    expect(hides()).toBe(1);
    await poll(mail("b"));
    expect(subject()).toBe("Subject b");
  });

  it("drops from the list of the moment the host answers, and keeps the list when it cannot tell", async () => {
    await start(mail("a"), mail("b"));
    const answer = deferred<LoggedEmailGroup[]>();
    bridge.on("get_logged_emails", () => answer.promise);
    await logsUpdated();
    await skip();
    await poll(mail("c"));
    trackerLogs(WEEK, mail("c"));
    await act(async () => answer.resolve(loggedByWeek[WEEK]));
    await flush();
    expect(subject()).toBe("Subject b");
    expect(pill()).toBeNull();

    bridge.on("get_logged_emails", () => {
      throw "database is locked";
    });
    trackerLogs(WEEK, mail("b"));
    await logsUpdated();
    expect(subject()).toBe("Subject b");
    expect(hides()).toBe(0);
  });
});

describe("e-mails dismissed elsewhere", () => {
  const dismissed = async (payload: unknown) => {
    await act(async () => bridge.emit("email-dismissed", payload));
    await flush();
  };

  it("drops the dismissed e-mail, hides when none is left, and is not asked about it again", async () => {
    await start(mail("a"), mail("b"));
    choose("15m");
    await dismissed("x");
    await dismissed(null);
    expect(subject()).toBe("Subject a");
    expect(pill()).toBe("+1 more");

    await dismissed("a");
    expect(subject()).toBe("Subject b");
    expect(pill()).toBeNull();
    expect(logButton()).toHaveTextContent("Select a duration above");
    expect(hides()).toBe(0);

    // Queued again by two polls met at their boundary: not asked about again.
    await poll(mail("a"));
    expect(pill()).toBeNull();

    await dismissed("b");
    expect(subject()).toBeNull();
    expect(hides()).toBe(1);
    expect(logged()).toEqual([]);
  });

  it("does not offer a conversation dismissed before a poll queued it, nor a reply in it", async () => {
    // The Email Tracker reads the sent mail itself, so it can dismiss one the five-minute poll has not found yet.
    await start(mail("b"));
    await dismissed("a");
    expect(subject()).toBe("Subject b");

    await poll(mail("a"), mail("a", { subject: "RE: a", sent_on: "2025-03-05T16:00:00.0000000" }), mail("c"));
    expect(subject()).toBe("Subject b");
    expect(pill()).toBe("+1 more");
    await skip();
    expect(subject()).toBe("Subject c");

    // A poll that found only the dismissed one: nothing to ask, the window the host showed hides.
    await skip();
    const before = hides();
    await poll(mail("a"));
    expect(subject()).toBeNull();
    expect(hides()).toBe(before + 1);
    expect(logged()).toEqual([]);
  });
});

describe("skipping and closing", () => {
  it("the cross skips the current e-mail without telling the host; the last skip hides", async () => {
    await start(mail("a"), mail("b"));
    choose("30m");
    await skip();
    expect(subject()).toBe("Subject b");
    // The choice belonged to the skipped e-mail.
    expect(logButton()).toHaveTextContent("Select a duration above");
    expect(hides()).toBe(0);
    await skip();
    expect(hides()).toBe(1);
    expect(logged()).toEqual([]);
    expect(bridge.calls("dismiss_email_item")).toEqual([]);

    // Skipped, not logged: a later fetch may bring it back.
    await poll(mail("a"));
    expect(subject()).toBe("Subject a");
  });

  it("the cross on an empty list closes the window", async () => {
    await start();
    await skip();
    expect(hides()).toBe(1);
  });

  it("Escape hides the window at any time and keeps the list", async () => {
    await start(mail("a"), mail("b"));
    choose("1h");
    fireEvent.keyDown(window, { key: "Escape" });
    await flush();
    expect(hides()).toBe(1);
    expect(subject()).toBe("Subject a");
    expect(pill()).toBe("+1 more");
    fireEvent.keyDown(window, { key: "Enter" });
    expect(hides()).toBe(1);
  });

  it("a failing hide leaves the page as it was", async () => {
    bridge.on("hide_email_popup", () => {
      throw "no window";
    });
    await start(mail("a"));
    await skip();
    expect(hides()).toBe(1);
    expect(title()).toBeInTheDocument();
    expect(cross()).toHaveAttribute("title", "Close");
  });
});

describe("what a screen reader is told", () => {
  it("the e-mail is a group named by its subject, its buttons are described by it, the count of the others is said", async () => {
    await start(mail("a"), mail("b"), mail("c"));
    const group = screen.getByRole("group", { name: "Subject a" });
    expect(group).toHaveTextContent("Acme");
    expect(cross()).toHaveAccessibleDescription("Subject a");
    for (const label of ["15m", "30m", "1h", "1.5h", "2h"]) {
      expect(screen.getByRole("button", { name: label })).toHaveAccessibleDescription("Subject a");
    }
    const waiting = screen.getByTestId("prompt-waiting");
    expect(waiting).toHaveAttribute("role", "status");
    const more = within(waiting).getByText("+2 more");
    await skip();
    expect(screen.getByRole("group", { name: "Subject b" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "15m" })).toHaveAccessibleDescription("Subject b");
    const next = within(waiting).getByText("+1 more");
    expect(next).not.toBe(more);
    await skip();
    // None waits: the region stays, empty and undrawn, to say the count of the next e-mails that come.
    expect(screen.getByTestId("prompt-waiting")).toBe(waiting);
    expect(waiting).toBeEmptyDOMElement();
    expect(waiting).not.toHaveAttribute("class");
    await poll(mail("d"));
    expect(within(waiting).getByText("+1 more")).toBeInTheDocument();
    await skip();
    await skip();
    // The cross of an empty list names no e-mail.
    expect(cross()).toHaveAttribute("title", "Close");
    expect(cross()).not.toHaveAttribute("aria-describedby");
  });
});
