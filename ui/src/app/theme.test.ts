import tailwind from "@tailwindcss/postcss";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import postcss, { type Root, type Rule } from "postcss";
import { beforeAll, describe, expect, it } from "vitest";

// Compiles the real stylesheet the way the page build does and checks what it
// generates, so a framework default that differs from our look is caught.
const APP = __dirname;
const PROBES = [
  "bg-bg bg-surface border-border text-teal bg-teal-dark bg-indigo bg-indigo-dark",
  "text-text-primary text-text-secondary text-text-muted",
  "text-amber-400 bg-amber-500/20 text-red-400 bg-red-500/15 border-red-500/30",
  "glass glass-flat rounded-card rounded-btn shadow-card omni-focused omni-glow no-select font-mono animate-spin accent-indigo",
  "transition transition-colors rounded rounded-lg rounded-xl rounded-2xl shadow-2xl text-xs text-sm",
].join(" ");

let root: Root;
let vars: Map<string, string>;

function decls(selector: string): Record<string, string> {
  const found: Rule[] = [];
  root.walkRules((r) => {
    const parts = r.selector.split(",").map((s) => s.trim().replace(/\s+/g, " "));
    if (parts.includes(selector)) found.push(r);
  });
  expect(found.length, `a rule for ${selector}`).toBeGreaterThan(0);
  const out: Record<string, string> = {};
  for (const r of found)
    for (const n of r.nodes) if (n.type === "decl") out[n.prop] = n.value + (n.important ? " !important" : "");
  return out;
}

function resolve(value: string): string {
  return value.replace(/var\((--[\w-]+)\)/g, (_, name: string) => vars.get(name) ?? `var(${name})`);
}

beforeAll(async () => {
  const from = join(APP, "globals.css");
  const css = readFileSync(from, "utf8") + `\n@source inline("${PROBES}");\n`;
  const result = await postcss([tailwind({ base: join(APP, ".."), optimize: false })]).process(css, { from });
  root = postcss.parse(result.css);
  vars = new Map();
  root.walkDecls((d) => {
    if (d.prop.startsWith("--") && !vars.has(d.prop)) vars.set(d.prop, d.value);
  });
});

describe("colour tokens", () => {
  it.each([
    ["bg", "#020617"],
    ["surface", "#0f172a"],
    ["border", "#1e293b"],
    ["teal", "#2dd4bf"],
    ["teal-dark", "#14b8a6"],
    ["indigo", "#6366f1"],
    ["indigo-dark", "#4f46e5"],
    ["text-primary", "#f8fafc"],
    ["text-secondary", "#94a3b8"],
    ["text-muted", "#475569"],
    // palette colours the pages use beside the tokens
    ["amber-400", "#fbbf24"],
    ["amber-500", "#f59e0b"],
    ["red-400", "#f87171"],
    ["red-500", "#ef4444"],
  ])("%s is %s", (token, hex) => {
    expect(vars.get(`--color-${token}`)).toBe(hex);
  });

  it("reach backgrounds, text and borders through the framework's classes", () => {
    expect(resolve(decls(".bg-teal-dark")["background-color"])).toBe("#14b8a6");
    expect(resolve(decls(".text-text-muted").color)).toBe("#475569");
    expect(resolve(decls(".border-border")["border-color"])).toBe("#1e293b");
    expect(resolve(decls(".text-red-400").color)).toBe("#f87171");
    // N % of a token keeps the token's colour at that opacity
    expect(decls(".bg-red-500\\/15")["background-color"]).toBe("color-mix(in srgb, #ef4444 15%, transparent)");
  });

  it("declares the five root properties and paints the document from --bg", () => {
    expect(decls(":root")).toMatchObject({
      "--bg": "#020617",
      "--surface": "#0f172a",
      "--border": "#1e293b",
      "--teal": "#2dd4bf",
      "--indigo": "#6366f1",
    });
    expect(decls("body")).toMatchObject({
      background: "var(--bg)",
      color: "#f8fafc",
      height: "100%",
      margin: "0",
      padding: "0",
      overflow: "hidden",
      "font-family": "Inter, system-ui, sans-serif",
      "line-height": "1.5",
      "-webkit-font-smoothing": "antialiased",
    });
    expect(decls("html").overflow).toBe("hidden");
  });
});

describe("global rules", () => {
  it("rings keyboard focus on buttons, links and button roles only", () => {
    for (const sel of ["button:focus-visible", "a:focus-visible", '[role="button"]:focus-visible'])
      expect(decls(sel)).toMatchObject({ outline: "2px solid #2dd4bf", "outline-offset": "2px" });
    expect(decls("button:focus:not(:focus-visible)").outline).toBe("none");
    for (const sel of ["input:focus", "textarea:focus", "input:focus-visible"]) expect(decls(sel).outline).toBe("none");
  });

  it("keeps number fields without spin buttons and drag regions with the hand cursor", () => {
    expect(decls('input[type="number"]').appearance).toBe("textfield");
    expect(decls('input[type="number"]::-webkit-inner-spin-button')["-webkit-appearance"]).toBe("none");
    expect(decls('[data-drag-region]:not([data-drag-region="false"])').cursor).toBe("grab");
    expect(decls('[data-drag-region]:not([data-drag-region="false"]):active').cursor).toBe("grabbing");
  });

  it("draws thin scrollbars", () => {
    expect(decls("::-webkit-scrollbar")).toMatchObject({ width: "4px", height: "4px" });
    expect(decls("::-webkit-scrollbar-track").background).toBe("transparent");
    expect(decls("::-webkit-scrollbar-thumb")).toMatchObject({ background: "#1e293b", "border-radius": "2px" });
    expect(decls("::-webkit-scrollbar-thumb:hover").background).toBe("#334155");
  });

  it("sizes every box by its border", () => {
    expect(decls("*::before")["box-sizing"]).toBe("border-box");
  });
});

describe("the system's own classes", () => {
  it("glass, radii and the card shadow", () => {
    expect(decls(".glass")).toMatchObject({
      "background-color": "#0f172acc",
      "backdrop-filter": "blur(12px)",
      border: "1px solid #1e293b",
    });
    expect(decls(".glass")["-webkit-backdrop-filter"]).toBe("blur(12px)");
    expect(resolve(decls(".rounded-card")["border-radius"])).toBe("16px");
    expect(resolve(decls(".rounded-btn")["border-radius"])).toBe("10px");
    expect(decls(".shadow-card")["--tw-shadow"]).toBe("0 8px 32px var(--tw-shadow-color, rgb(0 0 0 / 0.3))");
  });

  it("glass-flat, for glass on the flat page, drops the blur but keeps the panel's layer of its own", () => {
    expect(decls(".glass-flat")).toEqual({
      "-webkit-backdrop-filter": "none",
      "backdrop-filter": "none",
      "will-change": "transform",
    });
    // a utility: it wins over the glass component rule whatever the order of the classes
    const layers: string[] = [];
    root.walkRules((r) => {
      if (r.selector === ".glass" || r.selector === ".glass-flat") {
        layers.push(`${r.selector} in ${(r.parent as { params?: string }).params}`);
      }
    });
    expect(layers.sort()).toEqual([".glass in components", ".glass-flat in utilities"]);
  });

  it("omni-focused forces the teal border and omni-glow is the glow at its fullest on a layer of its own", () => {
    expect(decls(".omni-focused")).toMatchObject({
      "border-color": "#2dd4bf4d !important",
      "box-shadow": "inset 0 1px 0 0 #ffffff0d",
      "backdrop-filter": "none",
    });
    // nothing animates the paint: FocusGlow steps the glow layer's opacity
    expect(decls(".omni-focused").animation).toBeUndefined();
    expect(decls(".omni-glow")).toMatchObject({
      position: "absolute",
      inset: "0",
      "pointer-events": "none",
      "box-shadow": "0 0 22px 0 #2dd4bf59",
      opacity: "0",
      "will-change": "transform",
    });
    expect(decls(".omni-glow").animation).toBeUndefined();
  });

  it("no-select, the mono stack, the spinner and the indigo accent", () => {
    expect(decls(".no-select")["user-select"]).toBe("none");
    expect(resolve(decls(".font-mono")["font-family"])).toBe('"JetBrains Mono", monospace');
    expect(resolve(decls(".animate-spin").animation)).toBe("spin 1s linear infinite");
    expect(resolve(decls(".accent-indigo")["accent-color"])).toBe("#6366f1");
  });

  it("the framework's radii, dialog shadow, type scale and transitions keep the values the pages rely on", () => {
    expect(resolve(decls(".rounded")["border-radius"])).toBe("0.25rem");
    expect(resolve(decls(".rounded-lg")["border-radius"])).toBe("0.5rem");
    expect(resolve(decls(".rounded-xl")["border-radius"])).toBe("0.75rem");
    expect(resolve(decls(".rounded-2xl")["border-radius"])).toBe("1rem");
    expect(vars.get("--shadow-2xl")).toBe("0 25px 50px -12px rgb(0 0 0 / 0.25)");
    expect(vars.get("--text-xs")).toBe("0.75rem");
    expect(vars.get("--text-sm")).toBe("0.875rem");
    expect(vars.get("--default-transition-duration")).toBe("150ms");
    expect(vars.get("--default-transition-timing-function")).toBe("cubic-bezier(0.4, 0, 0.2, 1)");
    expect(decls(".transition-colors")["transition-duration"]).toBe(
      "var(--tw-duration, var(--default-transition-duration))",
    );
  });
});

describe("fonts", () => {
  it("ships Inter 300 to 700 and JetBrains Mono 400 and 500 with swap, and fetches nothing", () => {
    const faces = new Set<string>();
    root.walkAtRules("font-face", (f) => {
      const d: Record<string, string> = {};
      f.walkDecls((x) => {
        d[x.prop] = x.value;
      });
      expect(d["font-display"]).toBe("swap");
      expect(d.src).not.toMatch(/https?:/);
      faces.add(`${d["font-family"].replace(/"/g, "")} ${d["font-weight"]}`);
    });
    expect([...faces].sort()).toEqual([
      "Inter 300",
      "Inter 400",
      "Inter 500",
      "Inter 600",
      "Inter 700",
      "JetBrains Mono 400",
      "JetBrains Mono 500",
    ]);
    root.walkAtRules("import", (i) => expect(i.params).not.toMatch(/https?:/));
  });
});
