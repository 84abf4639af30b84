import { afterEach, describe, expect, it } from "vitest";
import { focusAdrift, handOver, isTabKey, LEAVING_ATTR, stopBefore, tabStops } from "./focus";

afterEach(() => {
  document.body.innerHTML = "";
});

function html(markup: string) {
  document.body.innerHTML = markup;
}
const $ = (css: string) => document.querySelector(css) as HTMLElement;
const focused = () => document.activeElement?.id || document.activeElement?.tagName;

describe("tabStops", () => {
  it("keeps the drawn, enabled stops in document order and nothing else", () => {
    html(`
      <button id="a">a</button>
      <button id="off" disabled>off</button>
      <span id="minus" tabindex="-1">minus</span>
      <span id="zero" tabindex="0">zero</span>
      <div hidden><button id="hidden">h</button></div>
      <div style="display:none"><button id="none">n</button></div>
      <div inert><button id="inert">i</button></div>
      <div ${LEAVING_ATTR}><button id="leaving">l</button></div>
      <details><summary id="summary">s</summary><button id="shut">in a closed fold</button></details>
      <details open><summary id="summary2">s</summary><button id="open">in an open fold</button></details>
      <input id="field" /><input type="hidden" id="secret" />
      <a id="nolink">no link</a><a id="link" href="#x">link</a>
    `);
    expect(tabStops(document).map((e) => e.id)).toEqual(["a", "zero", "summary", "summary2", "open", "field", "link"]);
  });

  it("names the last stop before an element, outside it", () => {
    html(`<button id="a">a</button><button id="b">b</button><div id="stack"><button id="c">c</button></div>`);
    expect(stopBefore($("#stack"))?.id).toBe("b");
    expect(stopBefore($("#a"))).toBeNull();
  });

  it.each([
    ["Tab", "Tab", true],
    ["Unidentified", "Tab", true],
    ["Enter", "Enter", false],
  ])("reads key %s with code %s as Tab: %s", (key, code, tab) => {
    expect(isTabKey({ key, code })).toBe(tab);
  });
});

describe("handOver", () => {
  const LIST = `
    <h2 id="heading" tabindex="-1">Pending</h2>
    <div class="item" id="i1"><button id="x1">x</button><button id="log1">log</button></div>
    <div class="item" id="i2"><button id="x2">x</button><button id="log2">log</button></div>
    <div class="item" id="i3"><button id="x3">x</button><button id="log3">log</button></div>
  `;
  const leave = (...ids: string[]) => ids.forEach((id) => $(`#${id}`).setAttribute(LEAVING_ATTR, ""));
  const remove = (...ids: string[]) => ids.forEach((id) => $(`#${id}`).remove());

  it.each([
    // [the focused control, what the action does to the list, where the focus goes]
    ["log2", () => leave("i2"), "log3"],
    ["x2", () => remove("i2"), "x3"],
    ["log3", () => leave("i3"), "log2"],
    ["x3", () => remove("i3", "i2"), "x1"],
    ["x1", () => remove("i1", "i2", "i3"), "heading"],
    ["log2", () => $("#log2").setAttribute("disabled", ""), "log3"],
  ] as const)("from %s, once its item goes, moves to %s's place", (from, act, to) => {
    html(LIST);
    $(`#${from}`).focus();
    const focus = handOver(".item", () => $("#heading"));
    act();
    expect(focusAdrift()).toBe(true);
    focus.give();
    expect(focused()).toBe(to);
  });

  it("gives the focus back to the control when it stayed (a refused write)", () => {
    html(LIST);
    $("#log2").focus();
    const focus = handOver(".item", () => $("#heading"));
    $("#log2").blur();
    focus.give();
    expect(focused()).toBe("log2");
  });

  it("leaves a focus that is somewhere a key can act, and does nothing when the action began on the body", () => {
    html(LIST + `<input id="elsewhere" />`);
    $("#log2").focus();
    const focus = handOver(".item", () => $("#heading"));
    remove("i2");
    $("#elsewhere").focus();
    focus.give();
    expect(focused()).toBe("elsewhere");

    $("#elsewhere").blur();
    const none = handOver(".item", () => $("#heading"));
    remove("i1");
    none.give();
    expect(document.activeElement).toBe(document.body);
  });

  it("settles after the list is drawn anew", async () => {
    html(LIST);
    $("#x1").focus();
    const focus = handOver(".item", () => $("#heading"));
    focus.settle();
    remove("i1");
    expect(document.activeElement).toBe(document.body);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 0))));
    expect(focused()).toBe("x2");
  });
});
