import { beforeEach, describe, expect, it } from "vitest";
import { buildSearchIndex, clearSearchIndex, search, searchScored } from "./search";
import type { Client, InternalPreset } from "./types";

const EPS = 2.220446049250313e-16;

function client(id: number, name: string, nicknames: string[] = []): Client {
  return { id, name, nicknames, weekly_target: 10, sf_url: null, domain_match: null, color: null };
}

function preset(id: number, name: string, default_duration = 1, auto_submit = false): InternalPreset {
  return { id, name, default_duration, default_note: null, auto_submit };
}

function scoreOf(query: string, label: string) {
  const hit = searchScored(query).find((r) => r.label === label);
  expect(hit, `${label} found for ${query}`).toBeDefined();
  return hit!.score;
}

beforeEach(() => clearSearchIndex());

describe("scores", () => {
  it.each([
    // query, clients, presets, label, expected score
    ["acme", [client(1, "Acme")], [], "Acme", Math.pow(EPS, 0.5)],
    ["adm", [], [preset(1, "Admin")], "Admin", 0.001],
    ["acme", [client(1, "Acme Corp")], [], "Acme Corp", Math.pow(0.001, 0.5 * 0.707)],
    ["acne", [client(1, "Acme")], [], "Acme", 0.5],
    ["acme", [], [preset(1, "Acme")], "Acme", EPS],
    ["adm", [], [preset(1, "Team Admin Work")], "Team Admin Work", Math.pow(5 / 100, 0.577)],
  ] as const)("%s against %j / %j scores %s", (q, clients, presets, label, expected) => {
    buildSearchIndex([...clients], [...presets]);
    expect(scoreOf(q, label)).toBeCloseTo(expected, 10);
  });

  it("gives the example magnitudes", () => {
    buildSearchIndex([client(1, "Acme"), client(2, "Acme Corp")], [preset(3, "Admin")]);
    expect(scoreOf("acme", "Acme")).toBeCloseTo(1.49e-8, 10);
    expect(scoreOf("acme", "Acme Corp")).toBeCloseTo(0.087, 3);
  });

  it("multiplies the factors of a name and a nickname that both hit", () => {
    buildSearchIndex(
      [client(1, "Globex", ["globex intl"]), client(2, "Globex Two", [])],
      [],
    );
    // name: exact (eps^0.5); nickname: occurrence at 0 (0.001^(0.5*0.707))
    expect(scoreOf("globex", "Globex")).toBeCloseTo(Math.pow(EPS, 0.5) * Math.pow(0.001, 0.5 * 0.707), 20);
    const both = scoreOf("glob", "Globex");
    const one = scoreOf("glob", "Globex Two");
    expect(both).toBeCloseTo(Math.pow(0.001, 0.5) * Math.pow(0.001, 0.5 * 0.707), 12);
    expect(one).toBeCloseTo(Math.pow(0.001, 0.5 * 0.707), 12);
    expect(both).toBeLessThan(one);
    expect(searchScored("glob").map((r) => r.id)).toEqual([1, 2]);
  });

  it("does not find an occurrence beyond the location window", () => {
    buildSearchIndex([client(1, "x".repeat(40) + "zeta")], [preset(2, "zeta")]);
    expect(search("zeta").map((r) => r.label)).toEqual(["zeta"]);
  });

  it("folds case but not diacritics", () => {
    buildSearchIndex([client(1, "Zoë")], [preset(2, "ZOE")]);
    expect(searchScored("zoe").map((r) => r.label)).toEqual(["ZOE", "Zoë"]);
    expect(scoreOf("zoe", "ZOE")).toBe(EPS);
    expect(scoreOf("zoe", "Zoë")).toBeGreaterThan(0.1);
  });
});

describe("search", () => {
  it("gives nothing before the indexes exist and for blank queries", () => {
    expect(search("acme")).toEqual([]);
    buildSearchIndex([client(1, "Acme")], [preset(2, "Admin")]);
    expect(search("")).toEqual([]);
    expect(search("   ")).toEqual([]);
    expect(search("\t\n")).toEqual([]);
  });

  it("searches with the untrimmed query", () => {
    buildSearchIndex([client(1, "Acme")], []);
    // "acme " (5 letters) has one error against "acme" at the start: 1/5
    expect(scoreOf("acme ", "Acme")).toBeCloseTo(Math.pow(0.2, 0.5), 10);
  });

  it("builds client and preset results with their fields and drops the scores", () => {
    buildSearchIndex(
      [client(4, "Acme", ["ACM", "Roadrunner Inc"]), client(5, "Acme Two")],
      [preset(9, "Acme admin", 0.25, true), preset(10, "Acme call", 1)],
    );
    const results = search("acme");
    const byLabel = Object.fromEntries(results.map((r) => [r.label, r]));
    expect(byLabel["Acme"]).toEqual({ type: "client", id: 4, label: "Acme", sublabel: "aka ACM, Roadrunner Inc" });
    expect(byLabel["Acme Two"]).toEqual({ type: "client", id: 5, label: "Acme Two" });
    expect(byLabel["Acme admin"]).toEqual({
      type: "preset",
      id: 9,
      label: "Acme admin",
      sublabel: "0.25h preset",
      auto_submit: true,
      default_duration: 0.25,
    });
    expect(byLabel["Acme call"].sublabel).toBe("1h preset");
    for (const r of results) expect(r).not.toHaveProperty("score");
  });

  it("finds a client with blank nicknames by its name, still labelled aka", () => {
    buildSearchIndex([client(1, "Initech", ["", "   "])], []);
    const [r] = search("initech");
    expect(r.label).toBe("Initech");
    expect(r.sublabel).toBe("aka ,    ");
    expect(r.sublabel!.startsWith("aka ")).toBe(true);
    expect(search("   x")).toEqual([]);
  });

  it("never indexes blank values", () => {
    buildSearchIndex([client(1, "   ", [" "])], [preset(2, "")]);
    expect(search(" ")).toEqual([]);
    expect(search("a")).toEqual([]);
  });

  it("merges by score, presets of equal quality ahead of clients, ties keeping clients first", () => {
    buildSearchIndex(
      [client(1, "Acme Corp"), client(2, "Acme")],
      [preset(3, "Acme Corp"), preset(4, "Acme")],
    );
    expect(searchScored("acme").map((r) => `${r.type}:${r.id}`)).toEqual([
      "preset:4", // eps
      "client:2", // eps^0.5
      "preset:3", // 0.001^0.707 ≈ 0.0076
      "client:1", // 0.001^0.354 ≈ 0.087
    ]);

    buildSearchIndex([client(1, "Beta"), client(2, "beta")], [preset(3, "BETA")]);
    // Equal client scores stay in list order; the exact preset (eps) comes first.
    expect(searchScored("beta").map((r) => `${r.type}:${r.id}`)).toEqual(["preset:3", "client:1", "client:2"]);
  });

  it("cuts each group and the merged list to the limit", () => {
    const clients = Array.from({ length: 12 }, (_, i) => client(i + 1, `Acme ${i}`));
    const presets = Array.from({ length: 12 }, (_, i) => preset(100 + i, `Acme ${i}`));
    buildSearchIndex(clients, presets);
    const eight = search("acme");
    expect(eight).toHaveLength(8);
    // presets score better (weight 1) and fill the list
    expect(eight.every((r) => r.type === "preset")).toBe(true);
    expect(search("acme", 3)).toHaveLength(3);
    expect(search("acme", 30)).toHaveLength(24);
  });

  it("matches long queries in pieces", () => {
    const long = "the quarterly planning meeting with the board";
    buildSearchIndex([], [preset(1, long), preset(2, "unrelated")]);
    const r = searchScored("the quarterly planning meeting with the");
    expect(r.map((x) => x.id)).toEqual([1]);
    expect(r[0].score).toBeLessThan(0.35);
  });
});
