"use client";

import { CircleCheck, Download, RefreshCw, TriangleAlert, Upload, type LucideIcon } from "lucide-react";
import { useEffect, useRef, type MouseEvent } from "react";
import { repeatsClick } from "@/lib/useExclusive";
import { useHandOver } from "@/lib/useHandOver";
import { cn } from "@/lib/utils";
import { SectionHeading } from "./parts";
import type { Backup } from "./useBackup";
import type { OutlookStatus } from "./useOutlookType";

interface StatusCard {
  icon: LucideIcon;
  iconClass: string;
  title: string;
  line?: string;
}

function outlookCard(type: string | null): StatusCard {
  if (type === null) return { icon: RefreshCw, iconClass: "animate-spin text-text-muted", title: "Detecting Outlook..." };
  if (type === "classic") {
    return {
      icon: CircleCheck,
      iconClass: "text-teal",
      title: "Classic Outlook detected",
      line: "Calendar and email integration fully available.",
    };
  }
  if (type === "new") {
    return {
      icon: TriangleAlert,
      iconClass: "text-amber-400",
      title: "New Outlook detected",
      line:
        "Calendar suggestions work via Windows Calendar sync. Sent-email detection requires Classic Outlook — " +
        "email popup notifications are unavailable.",
    };
  }
  return {
    icon: TriangleAlert,
    iconClass: "text-text-muted",
    title: "Outlook not running",
    line: "Start Outlook to enable calendar and email features.",
  };
}

function OutlookStatusCard({ type }: { type: string | null }) {
  const card = outlookCard(type);
  return (
    <div data-testid="outlook-status" className="glass flex items-start gap-3 rounded-card p-4">
      <card.icon size={18} className={cn("mt-0.5 shrink-0", card.iconClass)} />
      <div>
        <p className="text-sm font-medium text-text-primary">{card.title}</p>
        {card.line && <p className="text-xs text-text-muted">{card.line}</p>}
      </div>
    </div>
  );
}

export function DataTab({ outlook, backup }: { outlook: OutlookStatus; backup: Backup }) {
  const chooser = useRef<HTMLInputElement>(null);
  const busy = backup.exporting || backup.importing;
  const { outlookType, check } = outlook;
  // Both buttons are disabled while a backup runs, which takes the focus off the one pressed: it goes back
  // once they are enabled again.
  const focus = useHandOver();

  // Asked each time the tab is shown until an answer has come (on showing only, not on each answer).
  useEffect(() => {
    if (outlookType === null) check();
  }, []);

  // A double click is one backup, and opens the chooser once.
  function exportOnce(e: MouseEvent) {
    if (repeatsClick(e)) return;
    focus.take({});
    void backup.exportBackup();
  }

  function chooseFile(e: MouseEvent) {
    if (repeatsClick(e)) return;
    focus.take({});
    backup.clearStatus();
    chooser.current?.click();
  }

  async function onChosen(input: HTMLInputElement) {
    const file = input.files?.[0];
    if (!file) return;
    try {
      await backup.importFile(file);
    } finally {
      // So that the same file can be chosen again.
      input.value = "";
    }
  }

  return (
    <div className="flex max-w-md flex-col gap-6">
      <section className="space-y-3">
        <SectionHeading>Outlook Status</SectionHeading>
        <OutlookStatusCard type={outlookType} />
      </section>

      <section className="space-y-3">
        <SectionHeading>Backup &amp; Restore</SectionHeading>
        <p className="text-sm text-text-muted">
          Export everything — clients, presets, templates, all logged hours, settings — into a single
          <span className="font-mono text-text-secondary"> .zyl </span>
          file. Import it on any machine to restore your full setup.
        </p>
        <div className="grid grid-cols-2 gap-3">
          <button
            type="button"
            disabled={busy}
            onClick={exportOnce}
            className="flex items-center justify-center gap-2 rounded-btn border border-teal/30 bg-teal/10 px-4 py-2 text-sm font-medium text-teal transition-colors disabled:opacity-50"
          >
            {backup.exporting ? <RefreshCw size={14} className="animate-spin" /> : <Download size={14} />}
            Export .zyl
          </button>
          <button
            type="button"
            disabled={busy}
            onClick={chooseFile}
            className="flex items-center justify-center gap-2 rounded-btn border border-border bg-white/5 px-4 py-2 text-sm font-medium text-text-secondary transition-colors hover:border-teal hover:text-teal disabled:opacity-50"
          >
            {backup.importing ? <RefreshCw size={14} className="animate-spin" /> : <Upload size={14} />}
            Import .zyl
          </button>
        </div>
        <input
          ref={chooser}
          type="file"
          accept=".zyl"
          hidden
          data-testid="import-file"
          onChange={(e) => void onChosen(e.currentTarget)}
        />
        {backup.status && (
          <div
            role="status"
            className={cn(
              "flex items-start gap-2 rounded-btn border px-3 py-2 text-xs",
              backup.status.ok
                ? "border-teal/30 bg-teal/10 text-teal"
                : "border-red-500/30 bg-red-500/10 text-red-400",
            )}
          >
            {backup.status.ok ? (
              <CircleCheck size={14} className="mt-px shrink-0" />
            ) : (
              <TriangleAlert size={14} className="mt-px shrink-0" />
            )}
            <span>{backup.status.text}</span>
          </div>
        )}
        <p className="text-xs text-text-muted">
          Import replaces ALL existing data. Export first as a backup before importing.
        </p>
      </section>
    </div>
  );
}
