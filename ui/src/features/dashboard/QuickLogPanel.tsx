"use client";

import { AnimatePresence, motion } from "framer-motion";
import { ChevronDown, ChevronUp, Zap } from "lucide-react";
import { useMemo, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { InertOnExit } from "@/components/InertOnExit";
import { WRITES } from "@/lib/focus";
import { useAppStore } from "@/lib/store";
import { cn } from "@/lib/utils";
import { useExclusive } from "@/lib/useExclusive";
import { useHandOver } from "@/lib/useHandOver";
import { notify, writeLog } from "./logging";
import type { LogTargetProps } from "./OmniSearch";
import { expandShortcode, panelTemplateSuggestions } from "./templates";
import { clientColor, tint } from "./week";

export const DURATIONS: ReadonlyArray<{ label: string; hours: number }> = [
  { label: "15 Min", hours: 0.25 },
  { label: "30 Min", hours: 0.5 },
  { label: "1 Hour", hours: 1 },
  { label: "2 Hour", hours: 2 },
  { label: "3 Hour", hours: 3 },
  { label: "4 Hour", hours: 4 },
];

const idle = "border-white/6 bg-white/3 text-text-secondary";
const presetOn = "border-indigo bg-indigo/15 text-[#a5b4fc]";

interface ChoiceProps {
  on: boolean;
  onChoose: () => void;
  className: string;
  style?: CSSProperties;
  pressScale?: number;
  children: ReactNode;
}

/** One of the panel's choice buttons, shrinking while pressed. */
function Choice({ on, onChoose, className, style, pressScale = 0.97, children }: ChoiceProps) {
  return (
    <motion.button
      type="button"
      whileTap={{ scale: pressScale }}
      aria-pressed={on}
      onClick={onChoose}
      className={cn("rounded-btn border text-xs", className)}
      style={style}
    >
      {children}
    </motion.button>
  );
}

function ModeLink({ onClick, children }: { onClick: () => void; children: ReactNode }) {
  return (
    <button type="button" onClick={onClick} className="mt-2 text-[11px] text-text-muted hover:text-teal">
      {children}
    </button>
  );
}

/** The fold-out panel: a client or preset, a duration, notes, Submit. */
export function QuickLogPanel({ logDate, onLogCreated }: LogTargetProps) {
  const clients = useAppStore((s) => s.clients);
  const presets = useAppStore((s) => s.presets);
  const templates = useAppStore((s) => s.templates);

  const [unfolded, setUnfolded] = useState(false);
  const [opened, setOpened] = useState(false);
  const [mode, setMode] = useState<"client" | "preset">("client");
  const [clientId, setClientId] = useState<number | null>(null);
  const [presetId, setPresetId] = useState<number | null>(null);
  const [hours, setHours] = useState<number | null>(null);
  const [notes, setNotes] = useState("");
  const [listClosed, setListClosed] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const writes = useExclusive();
  const toggle = useRef<HTMLButtonElement>(null);
  // Submit is disabled while it logs and once its choices are cleared: the focus goes to the panel's own
  // button, whose Enter folds it.
  const focus = useHandOver();

  const suggestions = useMemo(
    () => (listClosed ? [] : panelTemplateSuggestions(notes, templates)),
    [listClosed, notes, templates],
  );
  const canSubmit = hours != null && (mode === "client" ? clientId != null : presetId != null);

  const changeNotes = (text: string) => {
    setNotes(text);
    setListClosed(false);
  };

  const choosePreset = (id: number) => {
    const preset = presets.find((p) => p.id === id);
    setPresetId(id);
    setMode("preset");
    if (preset && preset.default_duration !== 0 && hours == null) setHours(preset.default_duration);
    if (preset?.default_note && notes === "") changeNotes(preset.default_note);
  };

  const submit = () => {
    if (!canSubmit || hours == null) return;
    focus.take({ heading: () => toggle.current });
    void writes.run(async () => {
      setSubmitting(true);
      try {
        const client = mode === "client" ? clientId : null;
        const preset = mode === "preset" ? presetId : null;
        const name =
          mode === "client"
            ? (clients.find((c) => c.id === client)?.name ?? "Client")
            : (presets.find((p) => p.id === preset)?.name ?? "Preset");
        await writeLog(
          { client_id: client, preset_id: preset, date: logDate, hours, notes: expandShortcode(notes, templates) },
          name,
        );
        setClientId(null);
        setPresetId(null);
        setHours(null);
        changeNotes("");
        notify(onLogCreated);
      } catch {
        // The choices stay for another try.
      } finally {
        setSubmitting(false);
      }
    });
  };

  return (
    <div className="border-b border-border">
      <button
        ref={toggle}
        type="button"
        aria-expanded={unfolded}
        onClick={() => setUnfolded((u) => !u)}
        className="flex w-full items-center justify-between px-6 py-2 text-xs text-text-muted hover:text-text-secondary"
      >
        <span className="flex items-center gap-2">
          <Zap size={12} className="text-teal" />
          Quick Log
        </span>
        {unfolded ? <ChevronUp size={14} aria-label="Fold" /> : <ChevronDown size={14} aria-label="Unfold" />}
      </button>

      <AnimatePresence initial={false}>
        {unfolded && (
          <InertOnExit
            key="quick-log"
            data-testid="quick-log"
            initial={{ height: 0, opacity: 0 }}
            animate={{ height: "auto", opacity: 1 }}
            exit={{ height: 0, opacity: 0 }}
            transition={{ duration: 0.18 }}
            // Clipped only while it grows or shrinks: the template list may hang below it.
            onAnimationStart={() => setOpened(false)}
            onAnimationComplete={() => setOpened(unfolded)}
            className={opened ? "overflow-visible" : "overflow-hidden"}
          >
            {/* Three columns where their labels fit; where the room is short the clients take a line of their own. */}
            <div className="@container">
              <div className="flex flex-wrap px-6 pb-4 @min-[57rem]:flex-nowrap">
                <div className="w-full pb-3 @min-[57rem]:w-[42%] @min-[57rem]:pr-4 @min-[57rem]:pb-0">
                  {mode === "client" ? (
                    <>
                      {/* Scrolls like the presets' list: with many clients the grid would push the week out of the window. */}
                      <div data-testid="quick-log-clients" className="grid max-h-36 grid-cols-2 gap-2 overflow-y-auto">
                        {clients.map((c) => {
                          const on = c.id === clientId;
                          const color = clientColor(c);
                          return (
                            <Choice
                              key={c.id}
                              on={on}
                              onChoose={() => {
                                setClientId(c.id);
                                setMode("client");
                              }}
                              className={cn("relative truncate px-3 py-1.5 text-left", !on && idle)}
                              style={on ? { borderColor: color, backgroundColor: tint(color, "18"), color } : undefined}
                            >
                              {on && (
                                <motion.span
                                  layoutId="quick-log-client"
                                  className="absolute inset-0 rounded-btn"
                                  style={{ backgroundColor: tint(color, "12") }}
                                />
                              )}
                              <span className="relative" title={c.name}>
                                {c.name}
                              </span>
                            </Choice>
                          );
                        })}
                      </div>
                      <ModeLink onClick={() => setMode("preset")}>Quick Log Preset Instead</ModeLink>
                    </>
                  ) : (
                    <>
                      <div className="flex max-h-36 flex-col gap-1 overflow-y-auto">
                        {presets.map((p) => (
                          <Choice
                            key={p.id}
                            on={p.id === presetId}
                            onChoose={() => choosePreset(p.id)}
                            className={cn(
                              "flex items-center justify-between px-3 py-1.5 text-left",
                              p.id === presetId ? presetOn : idle,
                            )}
                          >
                            <span className="truncate" title={p.name}>
                              {p.name}
                            </span>
                            {p.auto_submit && <span className="shrink-0 text-[9px] text-indigo/60">auto-submit</span>}
                          </Choice>
                        ))}
                      </div>
                      <ModeLink onClick={() => setMode("client")}>Quick Log Client Instead</ModeLink>
                    </>
                  )}
                </div>

                <div className="w-56 shrink-0 border-t border-border pt-3 pr-4 @min-[57rem]:w-[26%] @min-[57rem]:border-t-0 @min-[57rem]:border-l @min-[57rem]:px-4 @min-[57rem]:pt-0">
                  <div className="grid grid-cols-3 gap-2">
                    {DURATIONS.map((d) => (
                      <Choice
                        key={d.label}
                        on={hours === d.hours}
                        pressScale={0.95}
                        onChoose={() => setHours(hours === d.hours ? null : d.hours)}
                        className={cn("px-2 py-1.5", hours === d.hours ? "border-teal bg-teal/15 text-teal" : idle)}
                      >
                        {d.label}
                      </Choice>
                    ))}
                  </div>
                </div>

                <div className="flex min-w-0 flex-1 flex-col gap-2 border-t border-l border-border pt-3 pl-4 @min-[57rem]:border-t-0 @min-[57rem]:pt-0">
                  <div className="relative">
                    <input
                      type="text"
                      aria-label="Quick log notes"
                      placeholder="Notes (optional)…"
                      value={notes}
                      onChange={(e) => changeNotes(e.target.value)}
                      onKeyDown={(e) => {
                        if (e.key === "Enter") {
                          e.preventDefault();
                          submit();
                        }
                      }}
                      className="w-full rounded-xl border border-border bg-surface px-3 py-2 text-sm text-text-primary placeholder:text-text-muted focus:border-teal/50"
                    />
                    <AnimatePresence>
                      {suggestions.length > 0 && (
                        <motion.div
                          key="panel-templates"
                          data-testid="quick-log-templates"
                          initial={{ opacity: 0, y: -4 }}
                          animate={{ opacity: 1, y: 0 }}
                          exit={{ opacity: 0, y: -4 }}
                          transition={{ duration: 0.12 }}
                          className="absolute top-full right-0 left-0 z-40 mt-1 overflow-hidden rounded-xl border border-border bg-surface shadow-card"
                        >
                          {suggestions.map((t) => (
                            <button
                              key={t.id}
                              type="button"
                              onClick={() => {
                                setNotes(t.content);
                                setListClosed(true);
                              }}
                              className="block w-full truncate px-3 py-2 text-left text-xs text-text-secondary hover:bg-white/5"
                            >
                              {t.content}
                            </button>
                          ))}
                        </motion.div>
                      )}
                    </AnimatePresence>
                  </div>
                  <motion.button
                    type="button"
                    {...WRITES}
                    whileTap={{ scale: 0.97 }}
                    disabled={!canSubmit || submitting}
                    onClick={submit}
                    className={cn(
                      "w-full rounded-btn border py-2 text-xs font-semibold",
                      canSubmit
                        ? "cursor-pointer border-teal/40 bg-teal/15 text-teal"
                        : "cursor-not-allowed border-white/6 bg-white/3 text-text-muted",
                    )}
                  >
                    {submitting ? "Logging…" : "Submit"}
                  </motion.button>
                </div>
              </div>
            </div>
          </InertOnExit>
        )}
      </AnimatePresence>
    </div>
  );
}

export default QuickLogPanel;
