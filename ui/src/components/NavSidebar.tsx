"use client";

import { motion } from "framer-motion";
import { ChartColumn, LayoutDashboard, Mail, PanelRightOpen, Settings, type LucideIcon } from "lucide-react";
import { usePathname, useRouter } from "next/navigation";
import { useAppStore } from "@/lib/store";
import { cn } from "@/lib/utils";

export interface NavItem {
  label: string;
  route: string;
  icon: LucideIcon;
}

export const NAV_ITEMS: NavItem[] = [
  { label: "Dashboard", route: "/", icon: LayoutDashboard },
  { label: "Analytics", route: "/analytics", icon: ChartColumn },
  { label: "Email Tracker", route: "/email", icon: Mail },
  { label: "Settings", route: "/settings", icon: Settings },
];

/** Dashboard only on exactly "/"; the others also on their sub-paths ("/analytics/"). */
export function isNavItemActive(route: string, pathname: string): boolean {
  if (pathname === route) return true;
  return route !== "/" && pathname.startsWith(route);
}

function Logo() {
  return (
    <svg
      width="28"
      height="28"
      viewBox="0 0 18 18"
      fill="none"
      aria-hidden="true"
      className="animate-[spin_12s_steps(48)_infinite]"
    >
      <circle cx="9" cy="9" r="7.5" stroke="#2dd4bf" strokeWidth="1.5" strokeLinecap="round" />
      <line x1="9" y1="9" x2="9" y2="4.5" stroke="#2dd4bf" strokeWidth="1.5" strokeLinecap="round" />
      <line x1="9" y1="9" x2="12.5" y2="11" stroke="#6366f1" strokeWidth="1.5" strokeLinecap="round" />
      <circle cx="9" cy="9" r="1" fill="#2dd4bf" />
    </svg>
  );
}

export function NavSidebar() {
  const pathname = usePathname() ?? "/";
  const router = useRouter();
  const toggleOutlookSidebar = useAppStore((s) => s.toggleOutlookSidebar);

  return (
    <nav className="flex h-full w-16 shrink-0 flex-col items-center gap-1 border-r border-border bg-surface/50 py-4">
      <div className="mb-6">
        <Logo />
      </div>

      {NAV_ITEMS.map(({ label, route, icon: Icon }) => {
        const active = isNavItemActive(route, pathname);
        return (
          <div key={route} className="relative flex w-full justify-center">
            {active && (
              <motion.div
                layoutId="nav-indicator"
                data-testid="nav-indicator"
                className="absolute top-1/2 left-0 h-6 w-0.5 -translate-y-1/2 rounded-r bg-teal"
              />
            )}
            <motion.button
              type="button"
              title={label}
              aria-label={label}
              aria-current={active ? "page" : undefined}
              whileHover={{ scale: 1.08 }}
              whileTap={{ scale: 0.95 }}
              onClick={() => router.push(route)}
              className={cn(
                "flex h-10 w-10 items-center justify-center rounded-xl transition-colors",
                active
                  ? "bg-teal/10 text-teal"
                  : "text-text-muted hover:bg-white/5 hover:text-text-secondary",
              )}
            >
              <Icon size={18} />
            </motion.button>
          </div>
        );
      })}

      <div className="flex-1" />

      <motion.button
        type="button"
        title="Toggle Outlook Suggestions"
        aria-label="Toggle Outlook Suggestions"
        whileHover={{ scale: 1.08 }}
        whileTap={{ scale: 0.95 }}
        onClick={toggleOutlookSidebar}
        className="flex h-10 w-10 items-center justify-center rounded-xl text-text-muted transition-colors hover:bg-teal/10 hover:text-teal"
      >
        <PanelRightOpen size={18} />
      </motion.button>
    </nav>
  );
}

export default NavSidebar;
