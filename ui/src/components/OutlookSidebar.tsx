"use client";

/** The calendar suggestions column beside the Dashboard; its content comes with the Dashboard work. */
export function OutlookSidebar() {
  return (
    <aside
      data-testid="outlook-sidebar"
      className="flex h-full w-[280px] shrink-0 flex-col border-l border-border"
    />
  );
}

export default OutlookSidebar;
