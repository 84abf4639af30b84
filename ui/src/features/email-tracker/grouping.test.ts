import { describe, expect, it } from "vitest";
import type { EmailSuggestion } from "@/lib/types";
import { countLabel, dayHeading, groupPending, recipientDomain, shortDay } from "./grouping";

function mail(id: string, sentOn: string, clientId: number | null, name: string | null = null): EmailSuggestion {
  return {
    id,
    subject: id,
    sent_on: sentOn,
    recipients: [],
    matched_client_id: clientId,
    matched_client_name: name,
    match_reason: clientId ? "domain" : "",
  };
}

const shape = (list: EmailSuggestion[], now?: Date) =>
  groupPending(list, now).map((d) => ({
    day: d.day,
    clients: d.clients.map((c) => [c.clientId, c.clientName, c.emails.map((e) => e.id)]),
    unmatched: d.unmatched.map((e) => e.id),
  }));

// The suite runs in America/New_York.
describe("grouping the pending e-mails", () => {
  it("orders days ascending, clients as first met, e-mails in list order, unmatched apart", () => {
    const list = [
      mail("t1", "2025-03-04T16:00:00.0000000", 2, "Globex"),
      mail("m1", "2025-03-03T15:00:00.0000000", 1, "Acme"),
      mail("u1", "2025-03-03T14:00:00.0000000", null),
      mail("m2", "2025-03-03T13:00:00.0000000", 2, "Globex"),
      mail("m3", "2025-03-03T12:00:00.0000000", 1, "Acme (renamed)"),
      mail("z", "2025-03-03T11:00:00.0000000", 0),
      mail("t2", "2025-03-04T09:00:00.0000000", 1, "Acme"),
    ];
    expect(shape(list)).toEqual([
      {
        day: "2025-03-03",
        clients: [
          [1, "Acme", ["m1", "m3"]],
          [2, "Globex", ["m2"]],
        ],
        unmatched: ["u1", "z"],
      },
      {
        day: "2025-03-04",
        clients: [
          [2, "Globex", ["t1"]],
          [1, "Acme", ["t2"]],
        ],
        unmatched: [],
      },
    ]);
  });

  it("puts an e-mail under its local calendar day, not the universal-time one", () => {
    const list = [
      mail("late", "2025-03-04T03:30:00.0000000Z", 1, "Acme"), // 22:30 on the 3rd here
      mail("offset", "2025-03-04T05:00:00.0000000+01:00", 1, "Acme"), // 23:00 on the 3rd here
      mail("local", "2025-03-03T23:59:00.0000000", 1, "Acme"),
    ];
    expect(shape(list).map((d) => [d.day, d.clients[0][2]])).toEqual([["2025-03-03", ["late", "offset", "local"]]]);
  });

  it("lists an e-mail with an unreadable sent time under today", () => {
    const now = new Date(2025, 2, 6, 10);
    expect(shape([mail("odd", "", 1, "Acme")], now).map((d) => d.day)).toEqual(["2025-03-06"]);
  });

  it("gives no days for no e-mails", () => {
    expect(groupPending([])).toEqual([]);
  });
});

describe("labels of the Email Tracker", () => {
  it.each([
    [["ann", "bob@acme.com", "carl@globex.org"], "acme.com"],
    [["first@a.io@b.io"], "a.io@b.io"],
    [["nobody", "room 4"], ""],
    [[], ""],
  ])("the domain of %j is %j", (recipients, domain) => {
    expect(recipientDomain(recipients)).toBe(domain);
  });

  it("takes missing recipients as none", () => {
    expect(recipientDomain(null)).toBe("");
  });

  it.each([
    [1, "email", "1 email"],
    [2, "email", "2 emails"],
    [0, "email", "0 emails"],
    [1, "unmatched email", "1 unmatched email"],
    [3, "unmatched email", "3 unmatched emails"],
  ])("%i %s reads %s", (n, word, label) => {
    expect(countLabel(n, word)).toBe(label);
  });

  it("writes day texts in US English", () => {
    expect(shortDay("2025-03-03")).toBe("Mon, Mar 3");
    expect(dayHeading("2025-03-03")).toBe("Monday, Mar 3");
  });
});
