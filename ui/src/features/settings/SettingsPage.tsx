"use client";

import { useState } from "react";
import { AppShell } from "@/components/AppShell";
import { PAGE_HEADING } from "@/lib/focus";
import { cn } from "@/lib/utils";
import { ClientsTab } from "./ClientsTab";
import { DataTab } from "./DataTab";
import { FIELD_CSS } from "./fieldStyle";
import { PreferencesTab } from "./PreferencesTab";
import { PresetsTab } from "./PresetsTab";
import { TemplatesTab } from "./TemplatesTab";
import { useBackup } from "./useBackup";
import { useOutlookType } from "./useOutlookType";

export const TABS = [
  { key: "clients", label: "Clients" },
  { key: "presets", label: "Presets" },
  { key: "templates", label: "Note Templates" },
  { key: "prefs", label: "Preferences" },
  { key: "data", label: "Data" },
] as const;

export type TabKey = (typeof TABS)[number]["key"];

/** Clients, presets, note templates, preferences and the backup, one tab at a time. */
export function SettingsPage() {
  const [tab, setTab] = useState<TabKey>("clients");
  // Kept by the page, not the tab: they outlive a change of tab.
  const outlook = useOutlookType();
  const backup = useBackup();

  return (
    <AppShell>
      <style>{FIELD_CSS}</style>
      <div className="flex h-full flex-col">
        <header data-drag-region className="shrink-0 border-b border-border px-6 py-4">
          <h1 {...PAGE_HEADING} className="text-lg font-bold tracking-tight text-text-primary">
            Settings
          </h1>
        </header>
        <div role="tablist" className="flex shrink-0 gap-1 border-b border-border px-6 pt-2">
          {TABS.map((t) => (
            <button
              key={t.key}
              type="button"
              role="tab"
              aria-selected={tab === t.key}
              onClick={() => setTab(t.key)}
              className={cn(
                "rounded-t-xl border-b-2 px-4 py-2 text-sm font-medium transition-colors",
                tab === t.key
                  ? "border-teal bg-teal/5 text-teal"
                  : "border-transparent text-text-muted hover:bg-white/5 hover:text-text-secondary",
              )}
            >
              {t.label}
            </button>
          ))}
        </div>
        <div className="flex-1 overflow-y-auto p-6">
          {tab === "clients" && <ClientsTab />}
          {tab === "presets" && <PresetsTab />}
          {tab === "templates" && <TemplatesTab />}
          {tab === "prefs" && <PreferencesTab />}
          {tab === "data" && <DataTab outlook={outlook} backup={backup} />}
        </div>
      </div>
    </AppShell>
  );
}

export default SettingsPage;
