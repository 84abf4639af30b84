import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "@/lib/store";
import { client, preset } from "@/test/fakeHost";
import { FilterBar } from "./FilterBar";
import type { Filters } from "./week";

// jsdom lays nothing out: the bar's parts get the widths a 600 px row would
// measure. Line 1 holds "Filter:" (40) and five chips of 100 (8 px apart),
// line 2 five more, or four and the opener (70), or three, the opener and
// the clear button (100).
function widthOf(el: Element): number {
  if (el.matches('[data-testid="filter-chips"]')) return 600;
  if (el.matches("[data-bar-lead]")) return 40;
  if (el.matches("[data-bar-more-probe]")) return 70;
  if (el.matches("[data-bar-clear]")) return 100;
  if (el.matches("[data-bar-item]")) return el.textContent === "|" ? 10 : 100;
  return 0;
}

let restore: () => void;
beforeEach(() => {
  const original = Element.prototype.getBoundingClientRect;
  Element.prototype.getBoundingClientRect = function (this: Element) {
    return { x: 0, y: 0, top: 0, left: 0, bottom: 20, right: widthOf(this), width: widthOf(this), height: 20 } as DOMRect;
  };
  restore = () => {
    Element.prototype.getBoundingClientRect = original;
  };
});
afterEach(() => restore());

const NONE: Filters = { clients: new Set(), presets: new Set() };
const CLIENTS = Array.from({ length: 20 }, (_, i) => client(i + 1, `Client ${String(i + 1).padStart(2, "0")}`));

function showBar(filters: Filters = NONE, presets = [preset(1, "Admin")]) {
  useAppStore.setState({ clients: CLIENTS, presets });
  const onToggleClient = vi.fn();
  const view = render(
    <FilterBar filters={filters} onToggleClient={onToggleClient} onTogglePreset={() => {}} onClear={() => {}} />,
  );
  const bar = screen.getByTestId("filter-bar");
  const seen = () => within(bar).getAllByRole("button").map((b) => b.textContent);
  return { ...view, bar, seen, onToggleClient };
}

const names = (from: number, to: number) => CLIENTS.slice(from, to).map((c) => c.name);

describe("the filter bar with many clients", () => {
  it("shows the chips that fit two lines and a button with the count of the rest", () => {
    const { seen } = showBar();
    expect(seen()).toEqual([...names(0, 9), "+12 more"]);
  });

  it("opens onto every chip, where one past the cut filters, and closes to the cut again", () => {
    const { bar, seen, onToggleClient } = showBar();
    fireEvent.click(within(bar).getByRole("button", { name: "+12 more" }));
    expect(seen()).toEqual([...names(0, 20), "Admin", "less"]);
    fireEvent.click(within(bar).getByRole("button", { name: "Client 17" }));
    expect(onToggleClient).toHaveBeenCalledWith(17);
    fireEvent.click(within(bar).getByRole("button", { name: "less" }));
    expect(seen()).toEqual([...names(0, 9), "+12 more"]);
  });

  it("keeps a chip chosen in the opened list in sight once the bar is closed again", () => {
    const { bar, seen, rerender } = showBar();
    fireEvent.click(within(bar).getByRole("button", { name: "+12 more" }));
    fireEvent.click(within(bar).getByRole("button", { name: "Client 17" }));
    const chosen: Filters = { clients: new Set([17]), presets: new Set() };
    rerender(<FilterBar filters={chosen} onToggleClient={() => {}} onTogglePreset={() => {}} onClear={() => {}} />);
    fireEvent.click(within(bar).getByRole("button", { name: "less" }));
    // Two chips before it give way to it, in its place after the shown ones.
    expect(seen()).toEqual([...names(0, 7), "Client 17", "+13 more", "clear"]);
    const chip = within(bar).getByRole("button", { name: "Client 17" });
    expect(chip).toHaveAttribute("aria-pressed", "true");
    expect(chip.className).not.toMatch(/invisible/);
  });

  it("makes room for the clear button while filtering", () => {
    const { seen } = showBar({ clients: new Set([3]), presets: new Set() });
    expect(seen()).toEqual([...names(0, 8), "+13 more", "clear"]);
  });

  it("draws every chip when all fit", () => {
    useAppStore.setState({ clients: CLIENTS.slice(0, 5), presets: [] });
    render(<FilterBar filters={NONE} onToggleClient={() => {}} onTogglePreset={() => {}} onClear={() => {}} />);
    expect(within(screen.getByTestId("filter-bar")).getAllByRole("button").map((b) => b.textContent)).toEqual(
      names(0, 5),
    );
  });

  it("cuts a long name inside its chip and keeps it whole in the chip's title", () => {
    const long = "N".repeat(300);
    useAppStore.setState({ clients: [client(1, long)], presets: [] });
    render(<FilterBar filters={NONE} onToggleClient={() => {}} onTogglePreset={() => {}} onClear={() => {}} />);
    const chip = within(screen.getByTestId("filter-bar")).getByRole("button");
    expect(chip).toHaveAttribute("title", long);
    expect(chip.className).toMatch(/max-w-/);
    expect(chip.querySelector(".truncate")).toHaveTextContent(long);
  });
});

describe("the bar's buttons that go once pressed", () => {
  const frame = () => act(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));

  it.each([
    // [the filters shown, the buttons pressed in turn, the one that has the focus after each]
    [NONE, ["+12 more", "less"], ["less", "+12 more"]],
    [{ clients: new Set([3]), presets: new Set<number>() }, ["clear"], ["+12 more"]],
  ])("hand the focus to the one in their place, else the control before: %#", async (filters, pressed, held) => {
    useAppStore.setState({ clients: CLIENTS, presets: [preset(1, "Admin")] });
    function Bar() {
      const [shown, setShown] = useState<Filters>(filters);
      return (
        <FilterBar filters={shown} onToggleClient={() => {}} onTogglePreset={() => {}} onClear={() => setShown(NONE)} />
      );
    }
    render(<Bar />);
    const bar = screen.getByTestId("filter-bar");
    for (const [i, name] of pressed.entries()) {
      const button = within(bar).getByRole("button", { name });
      button.focus();
      fireEvent.click(button);
      await frame();
      expect(document.activeElement?.textContent).toBe(held[i]);
    }
  });
});
