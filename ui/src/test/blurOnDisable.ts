import { act, fireEvent } from "@testing-library/react";
import { expect } from "vitest";

/**
 * Takes the focus off a control the moment it is disabled, as the web view
 * does. jsdom leaves the focus there and blurs no disabled element, so the
 * control is enabled for the blur. Answers the undo.
 */
export function blurOnDisable(): () => void {
  const observer = new MutationObserver((records) => {
    for (const { target } of records) {
      if (target !== document.activeElement || !(target instanceof HTMLButtonElement) || !target.disabled) continue;
      target.disabled = false;
      target.blur();
      target.disabled = true;
    }
  });
  observer.observe(document.body, { subtree: true, attributes: true, attributeFilter: ["disabled"] });
  return () => observer.disconnect();
}

const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));

/**
 * A keyboard user's press of a control that is disabled while it acts, with
 * the web view's blur played: press (a click on it unless given) runs with the
 * control focused; it must then be disabled and without the focus, and once
 * answer() has let the action end, hold the focus again.
 */
export async function expectFocusBackOnceEnabled(
  control: () => HTMLElement,
  answer: () => void,
  press: () => void = () => fireEvent.click(control()),
): Promise<void> {
  const undo = blurOnDisable();
  try {
    act(() => control().focus());
    press();
    await settle();
    expect(control()).toBeDisabled();
    expect(control()).not.toHaveFocus();
    await act(async () => answer());
    await settle();
    expect(control()).toHaveFocus();
  } finally {
    undo();
  }
}
