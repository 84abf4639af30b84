import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { AnimatePresence, MotionGlobalConfig } from "framer-motion";
import type { ReactElement } from "react";
import { renderToString } from "react-dom/server";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { holdMotion } from "@/test/holdMotion";
import { AlertRegion } from "./Alerts";
import { ConfirmDialog } from "./ConfirmDialog";
import { LiveText } from "./LiveText";
import { InertOnExit, SHIELDED_EVENTS } from "./InertOnExit";
import { GlassCard } from "./GlassCard";
import { Modal } from "./Modal";

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});

describe("GlassCard", () => {
  it("is a glass panel on the flat page with 16 px padding unless the caller gives its own", () => {
    render(
      <>
        <GlassCard data-testid="plain">a</GlassCard>
        <GlassCard data-testid="custom" className="p-2 mb-3 border-teal/30">
          b
        </GlassCard>
      </>,
    );
    const plain = screen.getByTestId("plain");
    expect(plain.className.split(" ")).toEqual(["glass", "glass-flat", "rounded-card", "p-4"]);
    const custom = screen.getByTestId("custom");
    expect(custom.className.split(" ")).toEqual(["glass", "glass-flat", "rounded-card", "p-2", "mb-3", "border-teal/30"]);
  });

  it("gets a pointer cursor only when hoverable", () => {
    render(
      <>
        <GlassCard data-testid="still">a</GlassCard>
        <GlassCard data-testid="hover" hoverable>
          b
        </GlassCard>
      </>,
    );
    expect(screen.getByTestId("still").className).not.toContain("cursor-pointer");
    expect(screen.getByTestId("hover").className).toContain("cursor-pointer");
  });

  it("hands other properties on to its container", () => {
    const onClick = vi.fn();
    render(
      <GlassCard data-testid="card" onClick={onClick} style={{ width: 120 }} aria-label="Day">
        <span>Monday</span>
      </GlassCard>,
    );
    const card = screen.getByTestId("card");
    fireEvent.click(screen.getByText("Monday"));
    expect(onClick).toHaveBeenCalledTimes(1);
    expect(card.style.width).toBe("120px");
    expect(card).toHaveAttribute("aria-label", "Day");
  });
});

describe("ConfirmDialog", () => {
  function setup(props: Partial<Parameters<typeof ConfirmDialog>[0]> = {}) {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    const utils = render(
      <ConfirmDialog open message="Delete all entries for Acme?" onConfirm={onConfirm} onCancel={onCancel} {...props} />,
    );
    return { onConfirm, onCancel, ...utils };
  }

  it("renders nothing while closed", () => {
    render(<ConfirmDialog open={false} message="Delete?" onConfirm={() => {}} onCancel={() => {}} />);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.queryByText("Delete?")).toBeNull();
  });

  it("is named by its message and, holding no focus, claims no modality", () => {
    setup();
    const dialog = screen.getByRole("dialog");
    expect(dialog).toHaveAccessibleName("Delete all entries for Acme?");
    expect(dialog).not.toHaveAttribute("aria-modal");
  });

  it("reads Cancel and Delete by default, cancel first, confirm in red", () => {
    setup();
    const buttons = screen.getAllByRole("button");
    expect(buttons.map((b) => b.textContent)).toEqual(["Cancel", "Delete"]);
    expect(buttons[1].className).toContain("text-red-400");
    expect(screen.getByTestId("confirm-backdrop").className).toContain("z-50");
  });

  it("uses given labels and the teal confirm when not dangerous", () => {
    setup({ confirmLabel: "Remove", cancelLabel: "Keep", danger: false });
    const buttons = screen.getAllByRole("button");
    expect(buttons.map((b) => b.textContent)).toEqual(["Keep", "Remove"]);
    expect(buttons[1].className).toContain("text-teal");
    expect(buttons[1].className).not.toContain("red");
  });

  it("runs onCancel once for a backdrop click and nothing for clicks inside the panel", () => {
    const { onConfirm, onCancel } = setup();
    fireEvent.click(screen.getByText("Delete all entries for Acme?"));
    fireEvent.click(screen.getByRole("dialog"));
    fireEvent.click(screen.getAllByRole("button")[0].parentElement!);
    expect(onCancel).not.toHaveBeenCalled();
    expect(onConfirm).not.toHaveBeenCalled();
    fireEvent.click(screen.getByTestId("confirm-backdrop"));
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it("runs each action from its button and never closes by itself", () => {
    const { onConfirm, onCancel } = setup();
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(onCancel).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("dialog")).toBeInTheDocument();
  });

  it("handles no keys: Escape and Enter leave it open", () => {
    const { onConfirm, onCancel } = setup();
    fireEvent.keyDown(document.body, { key: "Escape" });
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Enter" });
    expect(onCancel).not.toHaveBeenCalled();
    expect(onConfirm).not.toHaveBeenCalled();
    expect(screen.getByRole("dialog")).toBeInTheDocument();
  });

  it("shows the message as text and goes when the caller closes it", async () => {
    const { rerender } = render(
      <ConfirmDialog open message={'Delete "<img src=x>"?'} onConfirm={() => {}} onCancel={() => {}} />,
    );
    expect(screen.getByText('Delete "<img src=x>"?')).toBeInTheDocument();
    expect(document.querySelector("img")).toBeNull();
    rerender(<ConfirmDialog open={false} message="x" onConfirm={() => {}} onCancel={() => {}} />);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });
});

describe("what a screen reader is told", () => {
  it("hears the question of a dialog at once through the page's alert region, which stands empty before", async () => {
    const { rerender } = render(
      <>
        <AlertRegion />
        <ConfirmDialog open={false} message="Delete all logs?" onConfirm={() => {}} onCancel={() => {}} />
      </>,
    );
    const region = screen.getByTestId("alerts");
    expect(region).toHaveAttribute("aria-live", "assertive");
    expect(region).toBeEmptyDOMElement();
    rerender(
      <>
        <AlertRegion />
        <ConfirmDialog open message="Delete all logs?" onConfirm={() => {}} onCancel={() => {}} />
      </>,
    );
    await waitFor(() => expect(region.querySelector("p")).toHaveTextContent("Delete all logs?"));
    expect(screen.getByRole("dialog")).not.toContainElement(region);
    rerender(
      <>
        <AlertRegion />
        <ConfirmDialog open={false} message="Delete all logs?" onConfirm={() => {}} onCancel={() => {}} />
      </>,
    );
    await waitFor(() => expect(region).toBeEmptyDOMElement());
  });

  it("gets each new text of a live text in a paragraph of its own, and the same one while the text stays", () => {
    const { rerender } = render(<LiveText text="Mar 2 – Mar 8, 2025" data-testid="label" />);
    const live = screen.getByTestId("label");
    expect(live).toHaveAttribute("role", "status");
    const first = live.querySelector("p")!;
    expect(first).toHaveTextContent("Mar 2 – Mar 8, 2025");
    rerender(<LiveText text="Mar 2 – Mar 8, 2025" data-testid="label" />);
    expect(live.querySelector("p")).toBe(first);
    rerender(<LiveText text="Mar 9 – Mar 15, 2025" data-testid="label" />);
    const second = live.querySelector("p")!;
    expect(second).not.toBe(first);
    expect(second).toHaveTextContent("Mar 9 – Mar 15, 2025");
    expect(live.querySelectorAll("p")).toHaveLength(1);
    rerender(<LiveText text="" data-testid="label" />);
    expect(live).toBeEmptyDOMElement();
  });
});

/** The boxes of the elements by their test id; every other element has none. */
function measure(boxes: Record<string, DOMRect>) {
  return vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    return boxes[this.dataset.testid ?? ""] ?? new DOMRect(0, 0, 0, 0);
  });
}

/** Runs `body` with the motion held and the boxes measured, and lets both go after. */
async function heldAndMeasured(boxes: Record<string, DOMRect>, body: () => void | Promise<void>) {
  const restoreMotion = holdMotion();
  const box = measure(boxes);
  try {
    await body();
  } finally {
    restoreMotion();
    box.mockRestore();
  }
}

describe("the dialogs' overlay", () => {
  const cases: [string, string, ReactElement][] = [
    ["ConfirmDialog", "confirm-backdrop", <ConfirmDialog key="c" open message="Delete?" onConfirm={() => {}} onCancel={() => {}} />],
    ["Modal", "modal-backdrop", <Modal key="m" open title="New Client" onClose={() => {}} />],
  ];

  it.each(cases)("%s stands in the document's body, not inside the card that opened it", (_, testId, dialog) => {
    render(
      <GlassCard data-testid="card" style={{ backdropFilter: "blur(12px)" }}>
        {dialog}
      </GlassCard>,
    );
    const backdrop = screen.getByTestId(testId);
    expect(backdrop.parentElement).toBe(document.body);
    expect(screen.getByTestId("card").contains(backdrop)).toBe(false);
    expect(backdrop.className.split(" ")).toEqual(expect.arrayContaining(["fixed", "inset-0", "items-center", "justify-center"]));
  });

  it.each(cases)("%s renders nothing in the static export, before the page has mounted", (_, testId, dialog) => {
    const html = renderToString(<div data-testid="caller">{dialog}</div>);
    expect(html).toBe('<div data-testid="caller"></div>');
    expect(html).not.toContain(testId);
  });

  it.each([
    ["ConfirmDialog", "confirm-backdrop", (open: boolean, act: () => void) => (
      <ConfirmDialog open={open} message="Delete?" onConfirm={act} onCancel={act} />
    )],
    ["Modal", "modal-backdrop", (open: boolean, act: () => void) => (
      <Modal open={open} title="New Client" onClose={act}>
        <input aria-label="Name" onKeyDown={act} />
      </Modal>
    )],
  ])("%s takes no click or key, and is inert, while it fades out", async (_, testId, dialog) => {
    const restoreMotion = holdMotion();
    try {
      const acted = vi.fn();
      const { rerender } = render(dialog(true, acted));
      expect(screen.getByTestId(testId)).not.toHaveAttribute("inert");
      rerender(dialog(false, acted));
      const backdrop = screen.getByTestId(testId);
      expect(backdrop).toHaveAttribute("inert");
      for (const b of screen.getAllByRole("button", { hidden: true })) fireEvent.click(b);
      for (const f of screen.queryAllByRole("textbox", { hidden: true })) fireEvent.keyDown(f, { key: "Enter" });
      fireEvent.mouseDown(backdrop);
      fireEvent.click(backdrop);
      expect(acted).not.toHaveBeenCalled();
    } finally {
      restoreMotion();
    }
  });

  const closing: [string, string, string, (open: boolean) => ReactElement][] = [
    ["ConfirmDialog", "confirm-backdrop", "z-50", (open) => (
      <ConfirmDialog open={open} message="Delete?" onConfirm={() => {}} onCancel={() => {}} />
    )],
    ["Modal", "modal-backdrop", "z-40", (open) => (
      <Modal open={open} title="New Client" onClose={() => {}}>
        <input aria-label="Name" />
      </Modal>
    )],
  ];

  /** The page around a dialog: the button that opened it, and every pointer event the document hears. */
  function pageWith(dialog: (open: boolean) => ReactElement) {
    const heard: string[] = [];
    const hear = (e: Event) => heard.push(e.type);
    for (const type of SHIELDED_EVENTS) document.addEventListener(type, hear);
    const page = (open: boolean, opener = true) => (
      <>
        {opener && <button type="button">Delete all entries</button>}
        <input aria-label="Elsewhere" />
        {dialog(open)}
      </>
    );
    const view = render(page(false));
    const opener = screen.getByRole("button", { name: "Delete all entries" });
    return {
      heard,
      opener,
      open: () => {
        opener.focus();
        view.rerender(page(true));
      },
      close: (keepOpener = true) => view.rerender(page(false, keepOpener)),
      done: () => {
        for (const type of SHIELDED_EVENTS) document.removeEventListener(type, hear);
      },
    };
  }

  it.each(closing)("%s leaves a layer over the window that takes every pointer event until it is gone", async (_, testId, level, dialog) => {
    const world = pageWith(dialog);
    await heldAndMeasured({ [testId]: new DOMRect(0, 0, 1024, 768) }, () => {
      world.open();
      expect(screen.queryByTestId("leaving-shield")).toBeNull();
      world.close();
      const backdrop = screen.getByTestId(testId);
      const shield = screen.getByTestId("leaving-shield");
      // Above the fading backdrop at its level, hit like any element: neither inert nor focusable, nor read out.
      expect(shield.parentElement).toBe(document.body);
      expect(backdrop.compareDocumentPosition(shield) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
      expect(shield.className.split(" ")).toEqual(["fixed", level]);
      expect([shield.style.left, shield.style.top, shield.style.width, shield.style.height]).toEqual(["0px", "0px", "1024px", "768px"]);
      expect(shield).not.toHaveAttribute("inert");
      expect(shield).not.toHaveAttribute("tabindex");
      expect(shield).toHaveAttribute("aria-hidden", "true");
      expect(shield).toBeEmptyDOMElement();
      for (const type of SHIELDED_EVENTS) {
        const e = new (type === "wheel" ? WheelEvent : MouseEvent)(type, { bubbles: true, cancelable: true });
        shield.dispatchEvent(e);
        expect([type, e.defaultPrevented]).toEqual([type, true]);
      }
      expect(world.heard).toEqual([]);
    }).finally(world.done);
  });

  it.each(closing)("%s takes its layer away with it", async (_, testId, _level, dialog) => {
    const world = pageWith(dialog);
    try {
      world.open();
      world.close();
      await waitFor(() => expect(screen.queryByTestId(testId)).toBeNull());
      expect(screen.queryByTestId("leaving-shield")).toBeNull();
      fireEvent.click(document.body);
      expect(world.heard).toEqual(["click"]);
    } finally {
      world.done();
    }
  });

  const focusCases = [
    { what: "back to the button that opened it", from: "inside", keepOpener: true, to: "opener" },
    { what: "to the body when that button is gone", from: "inside", keepOpener: false, to: "body" },
    { what: "nowhere when it was not inside", from: "elsewhere", keepOpener: true, to: "elsewhere" },
  ] as const;
  describe.each(closing)("%s, as it starts to leave,", (_, _testId, _level, dialog) => {
    it.each(focusCases)("moves the focus $what", ({ from, keepOpener, to }) => {
      const restoreMotion = holdMotion();
      const world = pageWith(dialog);
      try {
        world.open();
        const elsewhere = screen.getByLabelText("Elsewhere");
        const inside = screen.getAllByRole("button").find((b) => screen.getByRole("dialog").contains(b))!;
        act(() => (from === "inside" ? inside : elsewhere).focus());
        world.close(keepOpener);
        expect(document.activeElement).toBe({ opener: world.opener, body: document.body, elsewhere }[to]);
      } finally {
        restoreMotion();
        world.done();
      }
    });
  });
});

describe("a block in the page's flow as it folds away", () => {
  const fold = (open: boolean, inside: ReactElement = <button type="button">Add</button>) => (
    <>
      <AnimatePresence initial={false}>
        {open && (
          <InertOnExit key="form" data-testid="form" exit={{ height: 0 }}>
            {inside}
          </InertOnExit>
        )}
      </AnimatePresence>
      <button type="button">Delete</button>
    </>
  );

  const shields = () =>
    screen.queryAllByTestId("leaving-shield").map((s) => [s.style.left, s.style.top, s.style.width, s.style.height]);

  it("is covered also where a list it holds hangs out of it, and only there", async () => {
    // A field's template list hangs below the form over the page; a badge and a long row stay within it.
    const boxes: Record<string, DOMRect> = {
      form: new DOMRect(40, 100, 600, 96),
      list: new DOMRect(400, 150, 240, 100),
      badge: new DOMRect(50, 110, 20, 20),
      row: new DOMRect(40, 160, 600, 300),
    };
    const inside = (
      <div>
        <span data-testid="badge" style={{ position: "absolute" }} />
        <div data-testid="list" style={{ position: "absolute" }}>
          <button type="button">Client call</button>
        </div>
        <div data-testid="row">scrolled out of sight</div>
        <span data-testid="empty" style={{ position: "absolute" }} />
      </div>
    );
    await heldAndMeasured(boxes, () => {
      const { rerender } = render(fold(true, inside));
      rerender(fold(false, inside));
      expect(shields()).toEqual([
        ["40px", "100px", "600px", "96px"],
        ["400px", "150px", "240px", "100px"],
      ]);
      for (const shield of screen.getAllByTestId("leaving-shield")) {
        const press = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
        shield.dispatchEvent(press);
        expect(press.defaultPrevented).toBe(true);
      }
    });
  });

  it("is covered where it stood when it began to leave, below the overlays and the toasts", async () => {
    await heldAndMeasured({ form: new DOMRect(40, 120.5, 600, 96) }, () => {
      const { rerender } = render(fold(true));
      rerender(fold(false));
      const shield = screen.getByTestId("leaving-shield");
      expect(shield.parentElement).toBe(document.body);
      expect(shield.className.split(" ")).toEqual(["fixed", "z-30"]);
      expect(shields()).toEqual([["40px", "120.5px", "600px", "96px"]]);
      const press = new MouseEvent("dblclick", { bubbles: true, cancelable: true });
      shield.dispatchEvent(press);
      expect(press.defaultPrevented).toBe(true);
    });
  });
});
