import { describe, expect, it } from "vitest";
import { chipsShown, type BarWidths } from "./chipCut";

const bar = (over: Partial<BarWidths>): BarWidths => ({
  line: 100,
  gap: 10,
  lead: 20,
  items: [],
  more: 40,
  clear: 0,
  ...over,
});
const chips = (n: number, width = 30) => Array<number>(n).fill(width);

describe("the filter bar's cut", () => {
  // Line 100, gap 10: "Filter:" (20) and two chips of 30 fill the first line (100); two more fit the second (70).
  it.each([
    ["no chips", bar({}), 0],
    ["chips that fit one line", bar({ items: chips(2) }), 2],
    ["chips that fill both lines to the pixel", bar({ items: [30, 30, 45, 45] }), 4],
    ["one chip too many: the last two give way to the opener", bar({ items: chips(5) }), 3],
    ["a hundred and fifty chips", bar({ items: chips(150) }), 3],
    ["the clear button after chips that fill both lines", bar({ items: [30, 30, 45, 45], clear: 20 }), 2],
    ["the clear button beside the opener", bar({ items: chips(150), clear: 20 }), 2],
    ["a chip as wide as a line", bar({ items: [30, 100, 30] }), 1],
    ["a wide first chip that leaves the opener no room", bar({ items: [100, 100, 30] }), 0],
    ["chips of fractional widths that just fit", bar({ items: [29.5, 29.5], lead: 20.5 }), 2],
  ])("%s", (_, widths, shown) => {
    expect(chipsShown(widths)).toBe(shown);
  });

  it("keeps to the lines it is given", () => {
    expect(chipsShown(bar({ items: chips(150) }), 1)).toBe(0);
    expect(chipsShown(bar({ items: chips(150) }), 3)).toBe(5);
  });
});

describe("the filter bar's cut with chosen chips", () => {
  const pin = (n: number, ...at: number[]) => Array.from({ length: n }, (_, i) => at.includes(i));
  // Line 100, gap 10: "Filter:" (20), chips of 30, the opener 40.
  it.each([
    ["a chosen chip within the cut changes nothing", bar({ items: chips(150), pinned: pin(150, 1) }), 3],
    ["a chosen chip past the cut takes the room of one before it", bar({ items: chips(150), pinned: pin(150, 120) }), 2],
    ["two chosen chips past the cut take the room of two", bar({ items: chips(150), pinned: pin(150, 90, 140) }), 1],
    ["chosen chips past the cut that fill the lines leave none before them", bar({ items: chips(150), pinned: pin(150, 5, 6, 7, 8) }), 0],
  ])("%s", (_, widths, shown) => {
    expect(chipsShown(widths)).toBe(shown);
  });
});
