"use client";

import type { HTMLAttributes } from "react";

export type LiveTextProps = Omit<HTMLAttributes<HTMLDivElement>, "children" | "role"> & { text: string };

/**
 * Text that a screen reader reads out again each time it changes: a polite
 * live region. The engine reports a change in a live region only when an
 * object in it comes or goes, never when its text changes, and a plain span
 * there is no object of its own: each new text comes in a paragraph of its own.
 */
export function LiveText({ text, ...props }: LiveTextProps) {
  return (
    <div role="status" {...props}>
      {text !== "" && <p key={text}>{text}</p>}
    </div>
  );
}

export default LiveText;
