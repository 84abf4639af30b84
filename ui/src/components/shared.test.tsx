import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MotionGlobalConfig } from "framer-motion";
import type { ReactElement } from "react";
import { renderToString } from "react-dom/server";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { holdMotion } from "@/test/holdMotion";
import { ConfirmDialog } from "./ConfirmDialog";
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
});
