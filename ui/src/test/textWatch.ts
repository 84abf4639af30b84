import { onTestFinished } from "vitest";

/**
 * Watches the document from now on and tells whether a text was ever in it,
 * also for a render that a later one took away before anything was awaited:
 * a subtree is read as it is put in (a commit puts in a whole subtree at
 * once, and changes it again before an observer would look), and every value
 * a text node held is read from the changes' old values. Ends with the test.
 */
export function watchForText(text: string) {
  const has = (n: Node | null) => !!n && (n.textContent ?? "").includes(text);
  let seen = has(document.body);

  const proto = Node.prototype;
  const { appendChild, insertBefore } = proto;
  proto.appendChild = function <T extends Node>(this: Node, node: T): T {
    if (has(node)) seen = true;
    return appendChild.call(this, node) as T;
  };
  proto.insertBefore = function <T extends Node>(this: Node, node: T, child: Node | null): T {
    if (has(node)) seen = true;
    return insertBefore.call(this, node, child) as T;
  };

  const look = (records: MutationRecord[]) => {
    for (const r of records) {
      if ((r.oldValue ?? "").includes(text) || has(r.target)) seen = true;
      r.addedNodes.forEach((n) => {
        if (has(n)) seen = true;
      });
    }
  };
  const observer = new MutationObserver(look);
  observer.observe(document.body, { childList: true, subtree: true, characterData: true, characterDataOldValue: true });
  const stop = () => {
    observer.disconnect();
    proto.appendChild = appendChild;
    proto.insertBefore = insertBefore;
  };
  onTestFinished(stop);
  return {
    /** Whether the text was in the document at any moment since the watch began. */
    seen(): boolean {
      look(observer.takeRecords());
      return seen || has(document.body);
    },
  };
}
