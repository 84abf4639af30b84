"use client";

import { AnimatePresence } from "framer-motion";
import { usePathname } from "next/navigation";
import { memo, useCallback, useEffect, type ReactNode } from "react";
import { releaseEndedAnimations } from "@/lib/animations";
import { LOGS_UPDATED } from "@/lib/hostEvents";
import { useAppStore } from "@/lib/store";
import { useHostEvent } from "@/lib/useHostEvent";
import { AlertRegion } from "./Alerts";
import { NavSidebar } from "./NavSidebar";
import { OutlookSidebar } from "./OutlookSidebar";
import { ToastStack } from "./ToastStack";

// Before the first animation of the page starts.
releaseEndedAnimations();

// Drawn again only for their own state, not with every render of the page inside the frame: each of them
// holds parts that move when their place changes (the navigation's marker, toasts, calendar cards), and a
// render of one has the animation library measure the whole window, hundreds of rows in a busy week.
const Navigation = memo(NavSidebar);
const CalendarSidebar = memo(OutlookSidebar);
const Toasts = memo(ToastStack);

/** The frame of every main-window page: navigation, the page, the calendar column, toasts. */
export function AppShell({ children }: { children?: ReactNode }) {
  const pathname = usePathname() ?? "/";
  const init = useAppStore((s) => s.init);
  const refreshWeek = useAppStore((s) => s.refreshWeek);
  const sidebarOpen = useAppStore((s) => s.outlookSidebarOpen);

  useEffect(() => {
    init().catch(() => {});
  }, [init]);

  const onLogsUpdated = useCallback(() => {
    refreshWeek().catch(() => {});
  }, [refreshWeek]);
  useHostEvent(LOGS_UPDATED, onLogsUpdated);

  return (
    <div className="flex h-screen w-screen overflow-hidden bg-bg">
      <Navigation />
      <main className="min-w-0 flex-1 overflow-hidden">{children}</main>
      <AnimatePresence>{pathname === "/" && sidebarOpen && <CalendarSidebar key="outlook" />}</AnimatePresence>
      <Toasts />
      <AlertRegion />
    </div>
  );
}

export default AppShell;
