"use client";

import { AnimatePresence, motion } from "framer-motion";
import { CalendarCheck, ChevronRight, Clock, Search, User, Zap } from "lucide-react";
import { useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { LiveText } from "@/components/LiveText";
import { WRITES } from "@/lib/focus";
import { search, type SearchResult } from "@/lib/search";
import { useAppStore } from "@/lib/store";
import type { LogInput, NoteTemplate } from "@/lib/types";
import { cn, decimalField } from "@/lib/utils";
import { useExclusive } from "@/lib/useExclusive";
import { FocusGlow } from "./FocusGlow";
import { formatHours, formatShortDay, hoursOrDefault } from "./format";
import { notify, writeLog } from "./logging";
import { countSaid, useDrawn } from "./omniAnnounce";
import { omniKeyAction, type OmniStep } from "./omniKeys";
import { entryTemplateSuggestions, expandShortcode } from "./templates";

const HOURS_RANGE = { min: 0.25, max: 24, step: 0.25 };

export interface LogTargetProps {
  logDate: string;
  onLogCreated: () => unknown;
}

const defaultHours = (r: SearchResult) => (r.type === "preset" ? (r.default_duration ?? 1) : 1);

function logInput(r: SearchResult, date: string, hours: number, notes: string): LogInput {
  return r.type === "client"
    ? { client_id: r.id, preset_id: null, date, hours, notes }
    : { client_id: null, preset_id: r.id, date, hours, notes };
}

const floating =
  "absolute top-full right-0 left-0 z-40 mt-1 overflow-hidden rounded-card border border-border bg-surface shadow-card";
const floatingMotion = {
  initial: { opacity: 0, y: -4 },
  animate: { opacity: 1, y: 0 },
  exit: { opacity: 0, y: -4 },
  transition: { duration: 0.12 },
};

interface ListOptionProps {
  id: string;
  on: boolean;
  /** A press logs at once (an auto-submitting preset). */
  logs?: boolean;
  onTone: string;
  offTone: string;
  onChoose: () => void;
  children: ReactNode;
}

/** A row of the result or template list: the field's active option, and a click keeps the focus in the field. */
function ListOption({ id, on, logs = false, onTone, offTone, onChoose, children }: ListOptionProps) {
  return (
    <div
      id={id}
      role="option"
      {...(logs ? WRITES : {})}
      aria-selected={on}
      onMouseDown={(e) => e.preventDefault()}
      onClick={onChoose}
      className={cn(
        "flex w-full items-center border-l-2 px-4 py-2 text-left",
        on ? `border-teal ${onTone}` : `border-transparent ${offTone} hover:bg-white/5`,
      )}
    >
      {children}
    </div>
  );
}

/** The keyboard entry: find a client or preset, give the hours, give the notes. */
export function OmniSearch({ logDate, onLogCreated }: LogTargetProps) {
  const presets = useAppStore((s) => s.presets);
  const templates = useAppStore((s) => s.templates);

  const [step, setStep] = useState<OmniStep>("search");
  const [query, setQuery] = useState("");
  const [results, setResults] = useState<SearchResult[]>([]);
  const [highlight, setHighlight] = useState(0);
  const [selected, setSelected] = useState<SearchResult | null>(null);
  const [hoursText, setHoursText] = useState("");
  const [notesText, setNotesText] = useState("");
  const [suggestions, setSuggestions] = useState<NoteTemplate[]>([]);
  const [suggestionHighlight, setSuggestionHighlight] = useState(-1);
  const [listOpen, setListOpen] = useState(false);
  const [focused, setFocused] = useState(false);
  const [focusWanted, setFocusWanted] = useState<{ field: OmniStep; selectAll: boolean } | null>(null);
  const skipOnce = useRef(false);
  const listId = useId();

  const barRef = useRef<HTMLDivElement>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  const hoursRef = useRef<HTMLInputElement>(null);
  const notesRef = useRef<HTMLInputElement>(null);
  const writes = useExclusive();

  // The step's field takes the focus in the very commit that draws it: a key typed
  // right after the step changes already lands in it.
  useLayoutEffect(() => {
    if (!focusWanted) return;
    const ref = { search: searchRef, hours: hoursRef, notes: notesRef }[focusWanted.field];
    ref.current?.focus();
    if (focusWanted.selectAll) ref.current?.select();
  }, [focusWanted]);

  const focusField = (field: OmniStep, selectAll = false) => setFocusWanted({ field, selectAll });

  // The search runs whenever the query or the step changes while searching. Its lists are
  // set in the commit that drew the key, before the next key is handled: an Enter typed right
  // after a letter acts on that letter's results, however busy the page is.
  useLayoutEffect(() => {
    if (step !== "search") return;
    setResults(search(query));
    setHighlight(0);
    setListOpen(query !== "");
  }, [query, step]);

  // Template suggestions follow the notes, the templates and the step, in the same commit.
  useLayoutEffect(() => {
    if (skipOnce.current) {
      skipOnce.current = false;
      setSuggestions([]);
      setSuggestionHighlight(-1);
      return;
    }
    const found = step === "notes" ? entryTemplateSuggestions(notesText, templates) : [];
    setSuggestions(found);
    setSuggestionHighlight(found.length > 0 ? 0 : -1);
  }, [notesText, templates, step]);

  // Ctrl+L anywhere on the page, only while this entry is shown.
  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (!e.ctrlKey || e.key !== "l") return;
      e.preventDefault();
      searchRef.current?.focus();
      setListOpen(true);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const reset = () => {
    setQuery("");
    setHoursText("");
    setNotesText("");
    setSelected(null);
    setStep("search");
    setListOpen(false);
    setSuggestions([]);
    setSuggestionHighlight(-1);
    focusField("search");
  };

  const backToSearch = () => {
    setStep("search");
    setQuery(selected?.label ?? "");
    setListOpen(false);
    focusField("search", true);
  };

  const toHours = () => {
    setStep("hours");
    focusField("hours");
  };

  const toNotes = () => {
    setStep("notes");
    focusField("notes");
  };

  const choose = (r: SearchResult) => {
    const autoSubmit = r.type === "preset" && !!r.auto_submit;
    if (autoSubmit && writes.isBusy()) return;
    setSelected(r);
    setListOpen(false);
    setQuery(r.label);
    const preset = r.type === "preset" ? presets.find((p) => p.id === r.id) : undefined;
    if (autoSubmit) {
      void writes.run(async () => {
        const input = logInput(r, logDate, r.default_duration ?? 1, preset?.default_note ?? "");
        try {
          await writeLog(input, r.label);
        } catch {
          // The field keeps the preset's name with that search's results listed.
          setListOpen(true);
          return;
        }
        setQuery("");
        setSelected(null);
        setStep("search");
      });
      return;
    }
    if (preset?.default_note) setNotesText(preset.default_note);
    toHours();
  };

  const log = () => {
    const item = selected;
    if (!item) return;
    void writes.run(async () => {
      const hours = hoursOrDefault(hoursText, defaultHours(item));
      const input = logInput(item, logDate, hours, expandShortcode(notesText, templates));
      try {
        await writeLog(input, item.label);
      } catch {
        return; // the entry keeps its state: Enter tries again
      }
      reset();
      notify(onLogCreated);
    });
  };

  const takeTemplate = (t: NoteTemplate) => {
    // Skip the next suggestion pass only when the text changes and so starts one.
    skipOnce.current = t.content !== notesText;
    setNotesText(t.content);
    setSuggestions([]);
    setSuggestionHighlight(-1);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    const action = omniKeyAction(step, e, {
      listShown: listOpen && results.length > 0,
      results: results.length,
      suggestions: suggestions.length,
      suggestionHighlight,
    });
    if (!action) return;
    if (e.key !== "Escape") e.preventDefault();
    const n = results.length;
    const m = suggestions.length;
    switch (action) {
      case "next-result":
        return setHighlight((h) => (h + 1) % n);
      case "prev-result":
        return setHighlight((h) => (h <= 0 ? n - 1 : h - 1));
      case "down":
        return setHighlight((h) => Math.max(0, Math.min(h + 1, n - 1)));
      case "up":
        return setHighlight((h) => Math.max(h - 1, 0));
      case "choose":
        return choose(results[Math.min(highlight, n - 1)]);
      case "close-list":
        setListOpen(false);
        return setQuery("");
      case "to-notes":
        return toNotes();
      case "to-search":
        return backToSearch();
      case "to-hours":
        return toHours();
      case "reset":
        return reset();
      case "next-template":
        return setSuggestionHighlight((h) => (h + 1) % m);
      case "prev-template":
        return setSuggestionHighlight((h) => (h <= 0 ? m - 1 : h - 1));
      case "take-template":
        return takeTemplate(suggestions[suggestionHighlight]);
      case "close-templates":
        setSuggestions([]);
        return setSuggestionHighlight(-1);
      case "log":
        return log();
    }
  };

  const labelButton = selected && (
    <>
      <User size={16} className="shrink-0 text-teal" />
      <button
        type="button"
        tabIndex={-1}
        title="Click to change client/preset"
        onClick={backToSearch}
        className="max-w-[140px] truncate text-sm font-medium text-teal hover:underline"
      >
        {selected.label}
      </button>
    </>
  );

  const field = "min-w-0 bg-transparent text-sm text-text-primary outline-none placeholder:text-text-muted";

  const resultsShown = listOpen && results.length > 0;
  const templatesShown = step === "notes" && suggestions.length > 0;
  const resultsId = `${listId}results`;
  const templatesId = `${listId}templates`;
  const resultId = (i: number) => `${resultsId}-${i}`;
  const templateId = (i: number) => `${templatesId}-${i}`;
  const resultsDrawn = useDrawn(resultsShown);
  const templatesDrawn = useDrawn(templatesShown);
  // What the eye sees of the open list: how many it holds, or that a search found nothing.
  const countHeard =
    step === "search" && listOpen && query !== ""
      ? countSaid(results.length, "result")
      : templatesShown
        ? countSaid(suggestions.length, "template")
        : "";

  return (
    <div className="flex flex-col gap-2">
      <div className="flex items-center gap-2 text-xs text-text-secondary">
        <CalendarCheck size={14} className="text-teal" />
        <span>
          Logging for <span className="text-teal">{formatShortDay(logDate)}</span>
        </span>
        <span className="text-[10px] text-text-muted/60">— click a day card to change</span>
      </div>

      <div
        ref={barRef}
        className="relative"
        onFocus={() => setFocused(true)}
        onBlur={(e) => {
          if (!barRef.current?.contains(e.relatedTarget as Node | null)) setFocused(false);
        }}
      >
        <div
          data-testid="omni-bar"
          className={cn(
            "glass rounded-card flex items-center gap-3 px-4 py-3 transition-colors",
            step !== "search" && "border-teal/40",
            focused ? "omni-focused" : "glass-flat",
          )}
        >
          {step === "search" && (
            <>
              <Search size={16} className="shrink-0 text-text-muted" />
              <input
                ref={searchRef}
                type="text"
                aria-label="Search clients or presets"
                role="combobox"
                aria-autocomplete="list"
                aria-expanded={resultsShown}
                aria-controls={resultsId}
                aria-activedescendant={resultsDrawn ? resultId(Math.min(highlight, results.length - 1)) : undefined}
                placeholder="Search clients or presets… (Ctrl+L)"
                value={query}
                onChange={(e) => setQuery(e.target.value)}
                onFocus={() => {
                  if (query !== "") setListOpen(true);
                }}
                onKeyDown={onKeyDown}
                className={cn(field, "flex-1")}
              />
              <kbd className="hidden rounded border border-border px-1.5 py-0.5 font-mono text-[10px] text-text-muted sm:inline">
                Ctrl+L
              </kbd>
            </>
          )}

          {step === "hours" && (
            <>
              {labelButton}
              <ChevronRight size={14} className="shrink-0 text-text-muted" />
              <Clock size={14} className="shrink-0 text-text-muted" />
              <input
                ref={hoursRef}
                {...decimalField(HOURS_RANGE, hoursText, setHoursText, onKeyDown)}
                aria-label="Hours"
                placeholder="1.5"
                onChange={(e) => setHoursText(e.target.value)}
                className={cn(field, "w-20")}
              />
              <button
                type="button"
                tabIndex={-1}
                onClick={toNotes}
                className="flex-1 text-left text-sm text-text-muted/50 italic"
              >
                add notes…
              </button>
            </>
          )}

          {step === "notes" && (
            <>
              {labelButton}
              <button
                type="button"
                tabIndex={-1}
                title="Click to change hours"
                onClick={toHours}
                className="shrink-0 text-sm text-text-secondary hover:text-teal"
              >
                {formatHours(hoursOrDefault(hoursText, selected ? defaultHours(selected) : 1))}h
              </button>
              <ChevronRight size={14} className="shrink-0 text-text-muted" />
              <input
                ref={notesRef}
                type="text"
                aria-label="Notes"
                role="combobox"
                aria-autocomplete="list"
                aria-expanded={templatesShown}
                aria-controls={templatesId}
                aria-activedescendant={
                  templatesDrawn && suggestionHighlight >= 0 ? templateId(suggestionHighlight) : undefined
                }
                placeholder="Notes… (Enter to log)"
                value={notesText}
                onChange={(e) => setNotesText(e.target.value)}
                onKeyDown={onKeyDown}
                className={cn(field, "flex-1")}
              />
              <motion.button
                type="button"
                tabIndex={-1}
                {...WRITES}
                whileTap={{ scale: 0.95 }}
                onClick={log}
                className="rounded-btn bg-teal px-3 py-1 text-xs font-bold text-bg hover:bg-teal-dark"
              >
                Log
              </motion.button>
            </>
          )}
        </div>
        {focused && <FocusGlow />}
        <LiveText data-testid="omni-count" className="sr-only" text={countHeard} />

        <AnimatePresence>
          {resultsShown && (
            <motion.div
              key="results"
              id={resultsId}
              role="listbox"
              aria-label="Clients and presets"
              data-testid="omni-results"
              className={floating}
              {...floatingMotion}
            >
              {results.map((r, i) => {
                const on = i === highlight;
                const Icon = r.type === "client" ? User : Zap;
                return (
                  <ListOption
                    key={`${r.type}-${r.id}`}
                    id={resultId(i)}
                    on={on}
                    logs={r.type === "preset" && !!r.auto_submit}
                    onTone="gap-3 bg-teal/15 text-teal"
                    offTone="gap-3 text-text-primary"
                    onChoose={() => choose(r)}
                  >
                    <Icon
                      size={14}
                      className={cn("shrink-0", on ? "text-teal" : r.type === "client" ? "text-text-muted" : "text-indigo")}
                    />
                    <span className="min-w-0 flex-1">
                      <span className="block truncate text-sm" title={r.label}>
                        {r.label}
                      </span>
                      {r.sublabel && <span className="block truncate text-[11px] text-text-muted">{r.sublabel}</span>}
                    </span>
                    {r.auto_submit && (
                      <span className="shrink-0 rounded-full bg-indigo/10 px-2 py-0.5 text-[10px] text-indigo">auto</span>
                    )}
                    {on && (
                      <span aria-hidden="true" className="shrink-0 text-[10px] text-teal/60">
                        ↵ select
                      </span>
                    )}
                  </ListOption>
                );
              })}
            </motion.div>
          )}
          {templatesShown && (
            <motion.div key="templates" data-testid="omni-templates" className={floating} {...floatingMotion}>
              <p
                className="px-4 pt-2 pb-1 text-[10px] tracking-wide text-text-muted uppercase"
              >
                Templates — Tab to navigate, Enter to select
              </p>
              {/* The heading's key hints are instructions, not the list's name. */}
              <div id={templatesId} role="listbox" aria-label="Templates">
                {suggestions.map((t, i) => {
                  const on = i === suggestionHighlight;
                  return (
                    <ListOption
                      key={t.id}
                      id={templateId(i)}
                      on={on}
                      onTone="gap-2 bg-teal/10 text-sm text-teal"
                      offTone="gap-2 text-sm text-text-secondary"
                      onChoose={() => {
                        takeTemplate(t);
                        notesRef.current?.focus();
                      }}
                    >
                      <span className="truncate">{t.content}</span>
                      {t.shortcode && <span className="text-[10px] text-text-muted/60">/{t.shortcode}</span>}
                    </ListOption>
                  );
                })}
              </div>
            </motion.div>
          )}
        </AnimatePresence>
      </div>
    </div>
  );
}

export default OmniSearch;
