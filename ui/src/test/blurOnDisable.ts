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
