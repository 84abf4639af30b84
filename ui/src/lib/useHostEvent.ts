"use client";

import { useEffect } from "react";
import { listen, type EventHandler } from "./bridge";

/**
 * Listens to a host event while the component is mounted, again whenever the
 * handler changes. On unmount it waits for the subscription to be made, so one
 * taken just before still ends.
 */
export function useHostEvent<T = unknown>(event: string, handler: EventHandler<T>): void {
  useEffect(() => {
    const subscription = listen<T>(event, handler);
    subscription.catch(() => {});
    return () => {
      subscription.then((unlisten) => unlisten()).catch(() => {});
    };
  }, [event, handler]);
}
