import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { deferred } from "@/test/deferred";
import { useExclusive } from "./useExclusive";

describe("useExclusive", () => {
  it("runs nothing while a write runs, and the next one once it has ended, also after a failure", async () => {
    const { result } = renderHook(() => useExclusive());
    const first = deferred<void>();
    const second = vi.fn(async () => {});
    let firstRun!: Promise<void>;
    act(() => {
      firstRun = result.current.run(() => first.promise);
    });
    expect(result.current.isBusy()).toBe(true);
    await act(() => result.current.run(second));
    expect(second).not.toHaveBeenCalled();

    first.reject("database is locked");
    await expect(firstRun).rejects.toBe("database is locked");
    expect(result.current.isBusy()).toBe(false);
    await act(() => result.current.run(second));
    expect(second).toHaveBeenCalledTimes(1);
  });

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
});
