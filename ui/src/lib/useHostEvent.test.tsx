import { act, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { installBridge } from "@/test/bridgeDouble";
import { useHostEvent } from "./useHostEvent";

function Listener({ event, onEvent }: { event: string; onEvent: () => void }) {
  useHostEvent(event, onEvent);
  return null;
}

const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

describe("useHostEvent", () => {
  it("moves the subscription to a new handler and ends it on unmount", async () => {
    const bridge = installBridge();
    const first = vi.fn();
    const second = vi.fn();
    const { rerender, unmount } = render(<Listener event="fetch-pending-emails" onEvent={first} />);
    await flush();
    bridge.emit("fetch-pending-emails");
    expect(first).toHaveBeenCalledTimes(1);

    rerender(<Listener event="fetch-pending-emails" onEvent={second} />);
    await flush();
    expect(bridge.listenerCount("fetch-pending-emails")).toBe(1);
    bridge.emit("fetch-pending-emails");
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).toHaveBeenCalledTimes(1);

    unmount();
    await flush();
    expect(bridge.listenerCount("fetch-pending-emails")).toBe(0);
    expect(bridge.unlisten).toHaveBeenCalledTimes(2);
  });

  it("hears only its own event", async () => {
    const bridge = installBridge();
    const onEvent = vi.fn();
    render(<Listener event="logs-updated" onEvent={onEvent} />);
    await flush();
    bridge.emit("fetch-pending-emails");
    expect(onEvent).not.toHaveBeenCalled();
    bridge.emit("logs-updated");
    expect(onEvent).toHaveBeenCalledWith({ event: "logs-updated", payload: null, id: 0 });
  });

  it("stays quiet when there is no bridge", async () => {
    const onEvent = vi.fn();
    const { unmount } = render(<Listener event="logs-updated" onEvent={onEvent} />);
    await flush();
    unmount();
    await flush();
    expect(onEvent).not.toHaveBeenCalled();
  });
});
