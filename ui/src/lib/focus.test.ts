import { afterEach, describe, expect, it } from "vitest";
import { focusAdrift, handOver, isTabKey, LEAVING_ATTR, placeBefore, tabStops, WRITES_ATTR } from "./focus";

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

  it("names the last stop before an element, outside it, that can take the focus then and does not write", () => {
    html(`<button id="a">a</button><button id="b">b</button><button id="w" ${WRITES_ATTR}>w</button>
      <div id="stack"><button id="c">c</button></div>`);
    const before = placeBefore($("#stack"));
    expect(before()?.id).toBe("b");
    $("#b").remove();
    expect(before()?.id).toBe("a");
    expect(placeBefore($("#a"))()).toBeNull();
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
  // Items whose cross (x) and log write, with a choice (c) between them that does not.
  const LIST = `
    <h2 id="heading" tabindex="-1">Pending</h2>
    <div class="day" id="d1">
      <div class="item" id="i1"><button id="x1" ${WRITES_ATTR}>x</button><button id="c1">c</button><button id="log1" ${WRITES_ATTR}>log</button></div>
      <div class="item" id="i2"><button id="x2" ${WRITES_ATTR}>x</button><button id="c2">c</button><button id="log2" ${WRITES_ATTR}>log</button></div>
      <div class="item" id="i3"><button id="x3" ${WRITES_ATTR}>x</button><button id="c3">c</button><button id="log3" ${WRITES_ATTR}>log</button></div>
    </div>
    <div class="day" id="d2">
      <div class="item" id="i4"><button id="x4" ${WRITES_ATTR}>x</button><button id="c4">c</button><button id="log4" ${WRITES_ATTR}>log</button></div>
    </div>
    <button id="outside">outside</button>
  `;
  const leave = (...ids: string[]) => ids.forEach((id) => $(`#${id}`).setAttribute(LEAVING_ATTR, ""));
  const remove = (...ids: string[]) => ids.forEach((id) => $(`#${id}`).remove());
  const heading = () => $("#heading");

  it.each([
    // [the focused control, where the focus goes, what the action does to the list]
    ["c2", "c3", () => leave("i2")],
    ["c3", "c4", () => remove("i3")],
    ["c4", "c2", () => remove("i4", "i3")],
    ["c1", "heading", () => remove("i1", "i2", "i3", "i4")],
    ["c2", "c3", () => $("#c2").setAttribute("disabled", "")],
    // A control that writes is never given the focus: the next item's first control that does not.
    ["x2", "c3", () => leave("i2")],
    ["log4", "c3", () => remove("i4")],
    ["log2", "heading", () => remove("i2", "c3", "c4", "c1")],
  ] as const)("from %s, once its item goes, moves to %s", (from, to, act) => {
    html(LIST);
    $(`#${from}`).focus();
    const focus = handOver({ items: ".item", heading })!;
    act();
    expect(focusAdrift()).toBe(true);
    expect(focus.give()).toBe("placed");
    expect(focused()).toBe(to);
  });

  it.each([
    // [the focused control, where the focus goes, what the action does]
    ["c2", "c3", () => remove("i2")],
    ["c3", "c2", () => remove("i3")],
    // The day's last item: its heading, never an item of another day.
    ["c4", "heading", () => remove("i4")],
  ] as const)("inside its own list only: from %s, moves to %s", (from, to, act) => {
    html(LIST);
    $(`#${from}`).focus();
    const focus = handOver({ items: ".item", within: ".day", heading })!;
    act();
    focus.give();
    expect(focused()).toBe(to);
  });

  it("goes back where the user came from when that stayed and does not write, and waits while it holds the focus", () => {
    html(LIST + `<input id="field" /><button id="undo" ${WRITES_ATTR}>undo</button>`);
    $("#c2").focus();
    const back = handOver({ items: ".item", back: $("#field"), heading })!;
    expect(back.give()).toBe("waiting");
    remove("i2");
    back.give();
    expect(focused()).toBe("field");
    expect(back.give()).toBe("waiting");

    $("#c3").focus();
    const writing = handOver({ items: ".item", back: $("#undo"), heading })!;
    remove("i3");
    writing.give();
    expect(focused()).toBe("c4");
  });

  it("once given a place, moves on to a better one that comes back, and lets the user's own move be", () => {
    html(LIST);
    $("#c2").focus();
    let back: Element | null = null;
    const focus = handOver({ back: () => back, heading })!;
    remove("i2");
    focus.give();
    expect(focused()).toBe("heading");
    back = $("#c3");
    expect(focus.give()).toBe("placed");
    expect(focused()).toBe("c3");
    $("#outside").focus();
    expect(focus.give()).toBe("elsewhere");
    expect(focused()).toBe("outside");
  });

  it("with no place left takes the focus off the leaving block, and does nothing when the action began on the body", () => {
    html(LIST);
    $("#c2").focus();
    const focus = handOver({ items: ".item" })!;
    remove("i1", "i3", "i4");
    leave("i2");
    expect(focus.give()).toBe("lost");
    expect(document.activeElement).toBe(document.body);

    expect(handOver({ items: ".item", heading })).toBeNull();
  });
});
