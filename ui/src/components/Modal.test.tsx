import { createEvent, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MotionGlobalConfig } from "framer-motion";
import { useState } from "react";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { Modal } from "./Modal";

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});

function setup(props: Partial<Parameters<typeof Modal>[0]> = {}) {
  const onClose = vi.fn();
  render(
    <>
      <input aria-label="outside" />
      <Modal open title="New Client" onClose={onClose} {...props}>
        <input aria-label="Name" />
      </Modal>
    </>,
  );
  return { onClose, backdrop: screen.getByTestId("modal-backdrop"), dialog: screen.getByRole("dialog") };
}

describe("Modal", () => {
  it("renders nothing while closed", () => {
    render(<Modal open={false} title="New Client" onClose={() => {}} />);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.queryByText("New Client")).toBeNull();
  });

  it("stands below the confirmation dialogs over a darkened, 4 px blurred backdrop", () => {
    const { backdrop, dialog } = setup();
    expect(backdrop.className.split(" ")).toEqual(
      expect.arrayContaining(["fixed", "inset-0", "z-40", "bg-black/60", "backdrop-blur-xs", "p-4"]),
    );
    expect(dialog).toHaveAccessibleName("New Client");
    expect(dialog.className).toContain("max-w-[32rem]");
  });

  it.each([
    ["sm", "max-w-[24rem]"],
    ["md", "max-w-[32rem]"],
    ["lg", "max-w-[42rem]"],
  ] as const)("caps a %s panel with %s", (size, cap) => {
    const { dialog } = setup({ size });
    expect(dialog.className).toContain(cap);
  });

  it("closes on its cross, on Escape pressed anywhere and on a click on the backdrop", () => {
    const { onClose, backdrop } = setup();
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    fireEvent.keyDown(screen.getByLabelText("outside"), { key: "Escape" });
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.mouseDown(backdrop);
    fireEvent.click(backdrop);
    expect(onClose).toHaveBeenCalledTimes(4);
  });

  it("stays open for clicks and keys inside the panel and for a press that began there", () => {
    const { onClose, backdrop, dialog } = setup();
    const field = screen.getByLabelText("Name");
    fireEvent.mouseDown(field);
    fireEvent.click(field);
    fireEvent.click(dialog);
    fireEvent.keyDown(field, { key: "Enter" });
    // Selecting text inside and letting go over the backdrop.
    fireEvent.mouseDown(field);
    fireEvent.click(backdrop);
    expect(onClose).not.toHaveBeenCalled();
  });

  it("takes the focus on its first field as it opens, and gives it back to the opener as it closes", async () => {
    function Opener() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button type="button" onClick={() => setOpen(true)}>
            Add Client
          </button>
          <Modal open={open} title="New Client" onClose={() => setOpen(false)}>
            <input aria-label="Name" />
            <input aria-label="Domain" />
          </Modal>
        </>
      );
    }
    render(<Opener />);
    const opener = screen.getByRole("button", { name: "Add Client" });
    opener.focus();
    fireEvent.click(opener);
    expect(await screen.findByLabelText("Name")).toHaveFocus();
    fireEvent.keyDown(window, { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(opener).toHaveFocus();
  });

  it.each([
    // [where the focus is, the key, where it goes]
    ["Name", { key: "Tab" }, "Close"],
    ["Close", { key: "Tab", shiftKey: true }, "Name"],
    ["Close", { key: "Unidentified", code: "Tab", shiftKey: true }, "Name"],
    ["outside", { key: "Tab" }, "Close"],
    ["outside", { key: "Tab", shiftKey: true }, "Name"],
  ])("keeps Tab inside: from %s, %o goes to %s", (from, key, to) => {
    setup();
    screen.getByLabelText(from === "Close" ? "Close" : from).focus();
    const event = createEvent.keyDown(document.activeElement!, key);
    fireEvent(document.activeElement!, event);
    expect(event.defaultPrevented).toBe(true);
    expect(screen.getByLabelText(to)).toHaveFocus();
  });

  it("leaves Tab alone between two of its own controls", () => {
    setup();
    screen.getByLabelText("Close").focus();
    const event = createEvent.keyDown(document.activeElement!, { key: "Tab" });
    fireEvent(document.activeElement!, event);
    expect(event.defaultPrevented).toBe(false);
  });

  it("stops listening for Escape once closed", () => {
    const onClose = vi.fn();
    const { rerender } = render(<Modal open title="t" onClose={onClose} />);
    rerender(<Modal open={false} title="t" onClose={onClose} />);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
  });
});
