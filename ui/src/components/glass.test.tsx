import { act, fireEvent, render, screen } from "@testing-library/react";
import { MotionGlobalConfig } from "framer-motion";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { ChartTooltipCard } from "@/features/analytics/ChartTooltipCard";
import type { CalendarSuggestion } from "@/lib/types";
import { showDashboard } from "@/test/dashboardWorld";
import { Modal } from "./Modal";

// Glass on the page's flat background drops its blur (glass-flat); glass over
// anything else keeps it, or what shows through it would be sharp.

const MEETING: CalendarSuggestion = {
  id: "AAA_202401110900",
  subject: "Acme standup",
  start_time: "2024-01-11T09:00:00.0000000",
  end_time: "2024-01-11T09:30:00.0000000",
  duration_hours: 0.5,
  matched_client_id: null,
  matched_client_name: null,
  match_reason: "",
  attendees: [],
};

vi.mock("next/navigation", () => ({
  usePathname: () => "/",
  useRouter: () => ({ push: vi.fn(), replace: vi.fn(), prefetch: vi.fn(), back: vi.fn() }),
}));

const classes = (el: Element) => el.className.toString().split(/\s+/);

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});

describe("the Dashboard's glass", () => {
  async function world() {
    const w = await showDashboard({}, {
      before: (host) => host.bridge.on("get_outlook_suggestions", () => [MEETING]),
    });
    await act(async () => {
      w.useAppStore.getState().addToast({ message: "Logged 1h — Acme" });
    });
    return w;
  }

  it.each([
    ["a day card", () => screen.getAllByTestId("day-card")[0]],
    ["the previous week's button", () => screen.getByRole("button", { name: "Previous week" })],
    ["the next week's button", () => screen.getByRole("button", { name: "Next week" })],
    ["the entry bar, unfocused", () => screen.getByTestId("omni-bar")],
  ])("%s lies on the flat background: glass without the blur", async (_, find) => {
    await world();
    expect(classes(find())).toEqual(expect.arrayContaining(["glass", "glass-flat"]));
  });

  it.each([
    ["a toast", () => screen.getByText("Logged 1h — Acme").closest(".glass")!],
    ["a calendar suggestion", () => screen.getByTestId("calendar-suggestion")],
  ])("%s lies over the page: glass with the blur", async (_, find) => {
    await world();
    const el = find();
    expect(classes(el)).toContain("glass");
    expect(classes(el)).not.toContain("glass-flat");
  });

  it("the focused entry bar draws its focus without a blur or a layer of its own, and takes them back after", async () => {
    await world();
    const bar = screen.getByTestId("omni-bar");
    fireEvent.focus(screen.getByLabelText("Search clients or presets"));
    expect(classes(bar)).toEqual(expect.arrayContaining(["glass", "omni-focused"]));
    expect(classes(bar)).not.toContain("glass-flat");
    fireEvent.blur(screen.getByLabelText("Search clients or presets"));
    expect(classes(bar)).toEqual(expect.arrayContaining(["glass", "glass-flat"]));
    expect(classes(bar)).not.toContain("omni-focused");
  });
});

describe("glass over other content", () => {
  it.each([
    ["the form window", () => render(<Modal open title="New Client" onClose={() => {}} />), () => screen.getByRole("dialog")],
    ["the chart tooltip", () => render(<ChartTooltipCard>1.5h</ChartTooltipCard>), () => screen.getByText("1.5h")],
  ])("%s keeps the blur", (_, show, find) => {
    show();
    const el = find();
    expect(classes(el)).toContain("glass");
    expect(classes(el)).not.toContain("glass-flat");
  });
});
