import { act, fireEvent, render, screen } from "@testing-library/react";
import { AnimatePresence, motion, useIsPresent } from "framer-motion";
import { useDeferredValue, useRef, useState, type ReactNode } from "react";
import { describe, expect, it } from "vitest";
import { holdMotion } from "@/test/holdMotion";
import { leavingMark, WRITES } from "./focus";
import { useHandOver } from "./useHandOver";

// The host's answer to the last press: it takes the pressed item away.
let answer: () => void = () => {};

/**
 * A list whose items each have a choice and a "remove" that writes; a press
 * on remove takes the hand-over, and the item goes when the answer comes, in
 * a render of its own (a deferred one when asked).
 */
function List({ names, deferred = false }: { names: string[]; deferred?: boolean }) {
  const [shown, setShown] = useState(names);
  const drawn = useDeferredValue(shown);
  const focus = useHandOver();
  const heading = useRef<HTMLHeadingElement>(null);
  return (
    <>
      <h2 ref={heading} tabIndex={-1}>
        Items
      </h2>
      <button type="button">elsewhere</button>
      {(deferred ? drawn : shown).map((n) => (
        <div key={n} data-item>
          <button type="button">{`choose ${n}`}</button>
          <button
            type="button"
            {...WRITES}
            onClick={() => {
              focus.take({ items: "[data-item]", heading: () => heading.current });
              answer = () => setShown((s) => s.filter((x) => x !== n));
            }}
          >
            {`remove ${n}`}
          </button>
        </div>
      ))}
    </>
  );
}

// A keyboard user's press: the focus on the control, then its action.
const press = (name: string) => {
  const button = screen.getByRole("button", { name });
  act(() => button.focus());
  fireEvent.click(button);
};
const held = () => document.activeElement?.textContent;

describe("useHandOver", () => {
  it.each([
    // [the case, the list drawn in a deferred render, the item removed, where the focus goes]
    ["the next item's first control that does not write", false, "b", "choose c"],
    ["the same, drawn in a deferred render", true, "b", "choose c"],
    ["the item before, for the last one", false, "c", "choose b"],
    ["the list's heading, for the only one", true, "a", "Items"],
  ])("once the list is drawn anew, moves the focus to %s", async (_, deferred, gone, to) => {
    render(<List names={gone === "a" ? ["a"] : ["a", "b", "c"]} deferred={deferred} />);
    press(`remove ${gone}`);
    expect(held()).toBe(`remove ${gone}`);
    await act(async () => answer());
    expect(screen.queryByRole("button", { name: `remove ${gone}` })).toBeNull();
    expect(held()).toBe(to);
  });

  it("lets a focus the user moved meanwhile be", async () => {
    render(<List names={["a", "b", "c"]} />);
    press("remove b");
    act(() => screen.getByRole("button", { name: "elsewhere" }).focus());
    await act(async () => answer());
    expect(held()).toBe("elsewhere");
  });

  // A block that leaves with the focus in it; the press on its "done" may take a hand-over of its own.
  function Panel({ takes }: { takes: boolean }) {
    const [open, setOpen] = useState(true);
    const focus = useHandOver();
    return (
      <>
        <button type="button">opener</button>
        <h2 data-testid="heading" tabIndex={-1}>
          Heading
        </h2>
        <AnimatePresence>
          {open && (
            <Leaving key="panel">
              <button
                type="button"
                {...WRITES}
                onClick={() => {
                  if (takes) focus.take({ heading: () => document.querySelector("[data-testid=heading]") });
                  setOpen(false);
                }}
              >
                done
              </button>
            </Leaving>
          )}
        </AnimatePresence>
      </>
    );
  }
  function Leaving({ children }: { children: ReactNode }) {
    const block = useRef<HTMLDivElement>(null);
    useHandOver({
      leaving: () => ({ block: block.current, place: { back: screen.getByRole("button", { name: "opener" }) } }),
    });
    return (
      <motion.div ref={block} exit={{ opacity: 0 }} {...leavingMark(useIsPresent())}>
        {children}
      </motion.div>
    );
  }

  it.each([
    ["goes where the block says as it starts to leave", false, "opener"],
    ["leaves it to a hand-over taken inside the block", true, "Heading"],
  ])("a block leaving with the focus inside %s", async (_, takes, to) => {
    const restore = holdMotion();
    try {
      render(<Panel takes={takes} />);
      press("done");
      await act(async () => {});
      // Still drawn as it leaves.
      expect(screen.getByRole("button", { name: "done", hidden: true })).toBeInTheDocument();
      expect(held()).toBe(to);
    } finally {
      restore();
    }
  });
});
