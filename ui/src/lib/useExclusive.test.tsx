import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { deferred } from "@/test/deferred";
import { useExclusive } from "./useExclusive";

describe("useExclusive", () => {
  it.each([
    ["ended", () => {}],
    ["failed", () => Promise.reject("database is locked")],
  ])(
    "runs nothing while a write runs or has %s and its render is not yet drawn, and the next one after",
    async (_how, end) => {
      const { result } = renderHook(() => useExclusive());
      const first = deferred<void>();
      const second = vi.fn(async () => {});
      let firstRun!: Promise<void>;
      act(() => {
        firstRun = result.current.run(() => first.promise.then(end));
      });
      expect(result.current.isBusy()).toBe(true);
      await act(() => result.current.run(second));
      expect(second).not.toHaveBeenCalled();

      // Within one act nothing is drawn: the action settles, and the old handlers are still in place.
      await act(async () => {
        first.resolve();
        await firstRun.catch(() => {});
        await result.current.run(second);
        expect(result.current.isBusy()).toBe(true);
      });
      expect(second).not.toHaveBeenCalled();
      expect(result.current.isBusy()).toBe(false);
      await act(() => result.current.run(second));
      expect(second).toHaveBeenCalledTimes(1);
    },
  );

  it("keeps its guard across renders", async () => {
    const { result, rerender } = renderHook(() => useExclusive());
    const first = deferred<void>();
    act(() => void result.current.run(() => first.promise));
    rerender();
    const late = vi.fn(async () => {});
    await act(() => result.current.run(late));
    expect(late).not.toHaveBeenCalled();
    await act(async () => first.resolve());
  });

  it("stays held once its component is gone", async () => {
    const { result, unmount } = renderHook(() => useExclusive());
    const first = deferred<void>();
    act(() => void result.current.run(() => first.promise));
    const { run } = result.current;
    unmount();
    await act(async () => first.resolve());
    const late = vi.fn(async () => {});
    await run(late);
    expect(late).not.toHaveBeenCalled();
  });
});
