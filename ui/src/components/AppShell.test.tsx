import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { MotionGlobalConfig } from "framer-motion";
import { useState } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { installBridge, type BridgeDouble } from "@/test/bridgeDouble";
import { PAGE_HEADING, WRITES } from "@/lib/focus";
import type { WeekView } from "@/lib/types";

const nav = vi.hoisted(() => ({ pathname: "/", push: vi.fn() }));
vi.mock("next/navigation", () => ({
  usePathname: () => nav.pathname,
  useRouter: () => ({ push: nav.push, replace: vi.fn(), prefetch: vi.fn(), back: vi.fn() }),
}));

function week(start: string, hours = 0): WeekView {
  return { week_start: start, week_end: start, days: [], total_hours: hours };
}

let bridge: BridgeDouble;

function hostBridge() {
  return installBridge({
    get_clients: () => [],
    get_presets: () => [],
    get_templates: () => [],
    get_week_view: (a) => week(a.weekStart as string),
    get_outlook_suggestions: () => [],
    get_app_settings: () => ({}),
    delete_log: () => null,
  });
}

// A fresh document: new store (its once-flag included) and fresh components bound to it.
async function load() {
  vi.resetModules();
  const { AppShell } = await import("./AppShell");
  const { useAppStore } = await import("@/lib/store");
  return { AppShell, useAppStore };
}

const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});

beforeEach(() => {
  nav.pathname = "/";
  nav.push.mockReset();
  bridge = hostBridge();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("navigation", () => {
  it.each([
    ["/", "Dashboard", true],
    ["/analytics/", "Analytics", false],
    ["/analytics", "Analytics", false],
    ["/email/", "Email Tracker", false],
    ["/settings/", "Settings", false],
  ])("on %s only %s is active; calendar column shown: %s", async (path, label, column) => {
    nav.pathname = path;
    const { AppShell } = await load();
    render(
      <AppShell>
        <p>page content</p>
      </AppShell>,
    );
    await flush();
    const buttons = ["Dashboard", "Analytics", "Email Tracker", "Settings"].map((l) =>
      screen.getByRole("button", { name: l }),
    );
    const active = buttons.filter((b) => b.getAttribute("aria-current") === "page");
    expect(active.map((b) => b.getAttribute("title"))).toEqual([label]);
    expect(screen.getAllByTestId("nav-indicator")).toHaveLength(1);
    expect(active[0].className).toContain("text-teal");
    expect(screen.getByRole("main")).toHaveTextContent("page content");
    expect(screen.queryByTestId("outlook-sidebar") !== null).toBe(column);
  });

  it("pushes the item's route on a click", async () => {
    const { AppShell } = await load();
    render(<AppShell />);
    fireEvent.click(screen.getByRole("button", { name: "Email Tracker" }));
    fireEvent.click(screen.getByRole("button", { name: "Dashboard" }));
    expect(nav.push.mock.calls).toEqual([["/email"], ["/"]]);
  });

  it("toggled off on Settings, the Dashboard opens without the calendar column", async () => {
    nav.pathname = "/settings/";
    const { AppShell, useAppStore } = await load();
    const { unmount } = render(<AppShell />);
    fireEvent.click(screen.getByRole("button", { name: "Toggle Outlook Suggestions" }));
    expect(useAppStore.getState().outlookSidebarOpen).toBe(false);
    unmount();

    nav.pathname = "/";
    render(<AppShell />);
    expect(screen.queryByTestId("outlook-sidebar")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Toggle Outlook Suggestions" }));
    expect(screen.getByTestId("outlook-sidebar")).toBeInTheDocument();
  });
});

describe("store and host event", () => {
  it("loads the store once across page changes", async () => {
    const { AppShell } = await load();
    const first = render(<AppShell />);
    await flush();
    first.unmount();
    nav.pathname = "/analytics/";
    render(<AppShell />);
    await flush();
    expect(bridge.calls("get_clients")).toHaveLength(1);
    expect(bridge.calls("get_week_view")).toHaveLength(1);
  });

  it("re-reads the shown week once per logs-updated event, and stops listening on unmount", async () => {
    const { AppShell, useAppStore } = await load();
    const { unmount } = render(<AppShell />);
    await flush();
    expect(bridge.listenerCount("logs-updated")).toBe(1);
    const reads = bridge.calls("get_week_view").length;

    bridge.on("get_week_view", (a) => week(a.weekStart as string, 3.5));
    await act(async () => {
      bridge.emit("logs-updated");
      bridge.emit("logs-updated");
    });
    await flush();
    expect(bridge.calls("get_week_view").length).toBe(reads + 2);
    expect(useAppStore.getState().weekView?.total_hours).toBe(3.5);
    // nothing else is refreshed on the event
    expect(bridge.calls("get_outlook_suggestions")).toHaveLength(1);

    unmount();
    await flush();
    expect(bridge.unlisten).toHaveBeenCalledWith("logs-updated");
    expect(bridge.listenerCount("logs-updated")).toBe(0);
  });

  it("ends a subscription that was still being made when the shell went away", async () => {
    let resolveListen!: () => void;
    const unlisten = vi.fn();
    bridge.listen.mockImplementationOnce(
      () => new Promise((r) => (resolveListen = () => r(unlisten))),
    );
    const { AppShell } = await load();
    const { unmount } = render(<AppShell />);
    unmount();
    expect(unlisten).not.toHaveBeenCalled();
    await act(async () => resolveListen());
    await flush();
    expect(unlisten).toHaveBeenCalledTimes(1);
  });

  it("swallows a failing load and a failing event refresh", async () => {
    bridge.on("get_week_view", () => {
      throw "database is locked";
    });
    const { AppShell, useAppStore } = await load();
    render(<AppShell />);
    await flush();
    await act(async () => bridge.emit("logs-updated"));
    await flush();
    expect(useAppStore.getState().isLoading).toBe(false);
    expect(screen.getByRole("navigation")).toBeInTheDocument();
  });
});

describe("toasts", () => {
  it("shows UNDO only for a toast with a log, as plain text", async () => {
    const { AppShell, useAppStore } = await load();
    render(<AppShell />);
    act(() => {
      useAppStore.getState().addToast({ message: "Email times updated" });
      useAppStore.getState().addToast({ message: "Logged 1h — <b>Acme</b>", log_id: 9 });
    });
    const stack = screen.getByTestId("toast-stack");
    expect(stack).toHaveAttribute("aria-live", "polite");
    expect(stack.className).toContain("pointer-events-none");
    // Above the dialogs (40 and 50), which are drawn into the body after it.
    expect(stack.className).toContain("z-60");
    const items = within(stack).getAllByText(/updated|Logged/);
    expect(items.map((i) => i.textContent)).toEqual(["Email times updated", "Logged 1h — <b>Acme</b>"]);
    expect(stack.querySelector("b")).toBeNull();
    expect(within(stack).getAllByRole("button", { name: "UNDO" })).toHaveLength(1);
    expect(items[0].parentElement!.className).toContain("pointer-events-auto");
  });

  it("UNDO deletes the log, re-reads the week and removes the toast at once", async () => {
    const { AppShell, useAppStore } = await load();
    render(<AppShell />);
    await flush();
    const reads = bridge.calls("get_week_view").length;
    act(() => {
      useAppStore.getState().addToast({ message: "Logged 2h — Acme", log_id: 42 });
    });
    bridge.on("get_week_view", (a) => week(a.weekStart as string, 7));
    fireEvent.click(screen.getByRole("button", { name: "UNDO" }));
    await flush();
    expect(bridge.calls("delete_log")).toEqual([{ id: 42 }]);
    expect(bridge.calls("get_week_view").length).toBe(reads + 1);
    expect(useAppStore.getState().weekView?.total_hours).toBe(7);
    expect(useAppStore.getState().toasts).toEqual([]);
    await waitFor(() => expect(screen.queryByText("Logged 2h — Acme")).toBeNull());
    // the suggestions are not re-read
    expect(bridge.calls("get_outlook_suggestions")).toHaveLength(1);
  });

  it("runs the delete before the week is re-read", async () => {
    const { AppShell, useAppStore } = await load();
    render(<AppShell />);
    await flush();
    let finishDelete!: () => void;
    bridge.on("delete_log", () => new Promise((r) => (finishDelete = () => r(null))));
    act(() => {
      useAppStore.getState().addToast({ message: "Logged 1h — Acme", log_id: 5 });
    });
    const reads = bridge.calls("get_week_view").length;
    fireEvent.click(screen.getByRole("button", { name: "UNDO" }));
    await flush();
    expect(bridge.calls("get_week_view").length).toBe(reads);
    expect(useAppStore.getState().toasts).toHaveLength(1);
    await act(async () => finishDelete());
    await flush();
    expect(bridge.calls("get_week_view").length).toBe(reads + 1);
    expect(useAppStore.getState().toasts).toEqual([]);
  });

  it("keeps the toast when the deletion fails, without re-reading the week, and says why", async () => {
    const { AppShell, useAppStore } = await load();
    render(<AppShell />);
    await flush();
    bridge.on("delete_log", () => {
      throw "database is locked";
    });
    act(() => {
      useAppStore.getState().addToast({ message: "Logged 1h — Acme", log_id: 3 });
    });
    const reads = bridge.calls("get_week_view").length;
    fireEvent.click(screen.getByRole("button", { name: "UNDO" }));
    await flush();
    expect(bridge.calls("delete_log")).toEqual([{ id: 3 }]);
    expect(bridge.calls("get_week_view").length).toBe(reads);
    expect(useAppStore.getState().toasts.map((t) => [t.message, !!t.failure])).toEqual([
      ["Logged 1h — Acme", false],
      ["database is locked", true],
    ]);
    expect(screen.getByText("Logged 1h — Acme")).toBeInTheDocument();
    expect(screen.getByRole("alert")).toHaveTextContent("database is locked");
  });

  it("closes a toast by its cross", async () => {
    const { AppShell, useAppStore } = await load();
    render(<AppShell />);
    act(() => {
      useAppStore.getState().addToast({ message: "Email times updated" });
    });
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(useAppStore.getState().toasts).toEqual([]);
    await waitFor(() => expect(screen.queryByText("Email times updated")).toBeNull());
    expect(bridge.calls("delete_log")).toEqual([]);
  });

  // A page with a field (writes nothing), a control that writes, and its own heading.
  function Page() {
    return (
      <>
        <h1 {...PAGE_HEADING}>The page</h1>
        <input aria-label="Search" />
        <button type="button" {...WRITES}>
          Add to log
        </button>
      </>
    );
  }
  const wait = (ms: number) => act(() => new Promise((r) => setTimeout(r, ms)));

  it.each([
    // [what held the focus when the toast was raised, the toast's control focused, how it goes, a later
    //  toast still shown, where the focus goes]
    ["Search", "UNDO", "its time-out", false, "Search"],
    ["Search", "Close", "its close", false, "Search"],
    ["Search", "UNDO", "its UNDO", false, "Search"],
    ["Add to log", "UNDO", "its time-out", true, "the later toast's close"],
    ["Add to log", "UNDO", "its UNDO", false, "the page's heading"],
    ["Add to log", "Close", "its close", false, "the page's heading"],
    ["nothing", "UNDO", "its time-out", false, "the page's heading"],
  ] as const)("raised on %s, with the focus on its %s, on %s (a later toast: %s) gives the focus to %s", async (origin, control, how, later, to) => {
    const { AppShell, useAppStore } = await load();
    render(
      <AppShell>
        <Page />
      </AppShell>,
    );
    await flush();
    const origins = { Search: () => screen.getByLabelText("Search"), "Add to log": () => screen.getByText("Add to log") };
    if (origin !== "nothing") act(() => origins[origin]().focus());
    act(() => {
      useAppStore.getState().addToast({ message: "Logged 1h — Acme", log_id: 4, duration: how === "its time-out" ? 40 : 60000 });
      if (later) useAppStore.getState().addToast({ message: "Email times updated", duration: 60000 });
    });
    const toast = screen.getByText("Logged 1h — Acme").closest("[data-toast]") as HTMLElement;
    const button = within(toast).getByRole("button", { name: control });
    act(() => button.focus());
    if (how === "its time-out") await wait(60);
    else fireEvent.click(button);
    await flush();
    expect(useAppStore.getState().toasts.map((t) => t.message)).toEqual(later ? ["Email times updated"] : []);
    const want = {
      Search: () => screen.getByLabelText("Search"),
      "the later toast's close": () =>
        within(screen.getByText("Email times updated").closest("[data-toast]") as HTMLElement).getByRole("button", {
          name: "Close",
        }),
      "the page's heading": () => screen.getByRole("heading", { name: "The page" }),
    }[to];
    expect(want()).toHaveFocus();
  });

  it("draws toasts raised on one page again on the next", async () => {
    const { AppShell, useAppStore } = await load();
    const first = render(<AppShell />);
    act(() => {
      useAppStore.getState().addToast({ message: "Logged 1h — Acme", log_id: 1 });
    });
    first.unmount();
    nav.pathname = "/email/";
    render(<AppShell />);
    expect(screen.getByText("Logged 1h — Acme")).toBeInTheDocument();
  });
});

describe("the frame around a page", () => {
  it("measures nothing of the window when only the page inside it draws again", async () => {
    const { AppShell, useAppStore } = await load();
    function Page() {
      const [n, setN] = useState(0);
      return (
        <AppShell>
          <button type="button" onClick={() => setN(n + 1)}>
            drawn {n}
          </button>
        </AppShell>
      );
    }
    render(<Page />);
    await flush();
    act(() => {
      useAppStore.getState().addToast({ message: "Logged 1h" });
    });
    await flush();
    expect(screen.getByTestId("nav-indicator")).toBeInTheDocument();
    expect(screen.getByText("Logged 1h")).toBeInTheDocument();

    const measured = vi.spyOn(Element.prototype, "getBoundingClientRect");
    fireEvent.click(screen.getByRole("button", { name: "drawn 0" }));
    await flush();
    await act(() => new Promise((r) => requestAnimationFrame(() => r(null))));
    expect(screen.getByRole("button", { name: "drawn 1" })).toBeInTheDocument();
    expect(measured).not.toHaveBeenCalled();
    measured.mockRestore();
  });
});
