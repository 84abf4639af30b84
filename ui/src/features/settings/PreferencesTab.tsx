"use client";

import { Bell } from "lucide-react";
import {
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type FocusEvent,
  type KeyboardEvent,
  type MouseEvent,
  type ReactNode,
} from "react";
import { useAppStore } from "@/lib/store";
import { InputField, SectionHeading } from "./parts";
import {
  EMAIL_NOTIFY_KEY,
  fieldTime,
  NOT_A_TIME,
  pressedValue,
  REMINDER_KEY,
  steppedTime,
  switchOn,
  timePartAt,
  typedTime,
  WORK_END_KEY,
  WORK_START_KEY,
  workHourToSave,
  workTime,
} from "./settingsRules";
import { Switch } from "./Switch";

function SettingCard({ title, children, control }: { title: string; children?: ReactNode; control?: ReactNode }) {
  return (
    <div className="glass flex items-center justify-between gap-4 rounded-card p-4">
      <div className="min-w-0">
        <p className="text-sm font-medium text-text-primary">{title}</p>
        <div className="text-xs text-text-muted">{children}</div>
      </div>
      {control}
    </div>
  );
}

/** A failed save keeps the switch where it was; the store's toast says why. */
function useHostSwitch(key: string): [boolean, () => void] {
  const on = useAppStore((s) => switchOn(s.appSettings, key));
  const saveAppSetting = useAppStore((s) => s.saveAppSetting);
  return [on, () => void saveAppSetting(key, pressedValue(on)).catch(() => {})];
}

/**
 * One work-hour field: a text field read as a time when it is left. It shows
 * the stored time from when the card appears, or from when the settings answer
 * if it appeared before them and the user has not typed yet; after that it
 * keeps what is typed. Leaving it with a time shows that time as HH:MM and
 * saves only a real change (see workHourToSave) against what it last sent,
 * which may still wait in the host's queue: a glance rewrites nothing, and
 * going back to the stored time after sending another one sends it again.
 * Leaving it with a text that is no time saves nothing and says so.
 *
 * The engine's own time field is not used: it keeps every digit typed in its
 * hour part and caps it, so "0930" became 23:00.
 */
function useWorkHourField(key: string, fallback: string) {
  const saveAppSetting = useAppStore((s) => s.saveAppSetting);
  const answered = useAppStore((s) => s.appSettingsLoaded);
  const shownNow = () => fieldTime(workTime(useAppStore.getState().appSettings, key, fallback));
  const [given, setGiven] = useState(shownNow);
  const [typed, setTyped] = useState<string | null>(null);
  const [refused, setRefused] = useState(false);
  const touched = useRef(false);
  const sent = useRef<{ value: string } | null>(null);
  // The part an arrow key stepped, selected once the stepped text is drawn.
  const stepped = useRef<{ input: HTMLInputElement; from: number; to: number } | null>(null);

  useEffect(() => {
    if (answered && !touched.current) setGiven(shownNow());
  }, [answered]);

  useLayoutEffect(() => {
    const s = stepped.current;
    stepped.current = null;
    s?.input.setSelectionRange(s.from, s.to);
  });

  const change = (value: string) => {
    touched.current = true;
    setRefused(false);
    setTyped(value);
  };
  const leave = (value: string) => {
    // A value set without an input event (by an automation tool) is a change all the same.
    if (value !== (typed ?? given)) touched.current = true;
    const time = typedTime(value);
    if (time === null) {
      setRefused(true);
      return;
    }
    setRefused(false);
    if (time !== value) setTyped(time);
    const { appSettings, appSettingsLoaded } = useAppStore.getState();
    const text = workHourToSave({
      stored: workTime(appSettings, key, fallback),
      answered: appSettingsLoaded,
      sent: sent.current?.value ?? null,
      touched: touched.current,
      value: time,
    });
    if (text === null) return;
    const mine = { value: text };
    sent.current = mine;
    void saveAppSetting(key, text).catch(() => {
      // Refused: the host keeps the stored text, unless a later save is on its way.
      if (sent.current === mine) sent.current = null;
    });
  };
  // Up and down step the hour or the minute under the caret, as a time field's keys do.
  const step = (e: KeyboardEvent<HTMLInputElement>) => {
    const by = e.key === "ArrowUp" ? 1 : e.key === "ArrowDown" ? -1 : 0;
    if (by === 0) return;
    const input = e.currentTarget;
    const part = timePartAt(input.value, input.selectionStart ?? 0);
    const next = steppedTime(input.value, part, by);
    if (next === null) return;
    e.preventDefault();
    stepped.current = part === "hour" ? { input, from: 0, to: 2 } : { input, from: 3, to: 5 };
    change(next);
  };
  return { value: typed ?? given, refused, change, leave, step };
}

/** Focusing the field selects its text, so that a time typed replaces the one shown. */
function selectOnFocus(e: FocusEvent<HTMLInputElement>) {
  e.currentTarget.select();
}

// A press that focuses the field would put the caret where it lands: focus and select instead.
function selectOnPress(e: MouseEvent<HTMLInputElement>) {
  const input = e.currentTarget;
  if (document.activeElement === input || e.button !== 0) return;
  e.preventDefault();
  input.focus();
}

function WorkHourField({ label, field, errorId }: {
  label: string;
  field: ReturnType<typeof useWorkHourField>;
  errorId: string;
}) {
  return (
    <InputField
      label={label}
      className="flex-1"
      data-testid="work-hour"
      inputMode="numeric"
      autoComplete="off"
      spellCheck={false}
      placeholder="HH:MM"
      aria-invalid={field.refused}
      aria-describedby={field.refused ? errorId : undefined}
      value={field.value}
      onChange={field.change}
      onFocus={selectOnFocus}
      onMouseDown={selectOnPress}
      onKeyDown={field.step}
      onBlur={(e) => field.leave(e.currentTarget.value)}
    />
  );
}

function WorkHoursCard() {
  const start = useWorkHourField(WORK_START_KEY, "08:00");
  const end = useWorkHourField(WORK_END_KEY, "17:00");
  const id = useId();
  const fields = [
    { label: "Start", field: start, errorId: `${id}-start` },
    { label: "End", field: end, errorId: `${id}-end` },
  ];

  return (
    <div className="glass rounded-card p-4">
      <p className="text-sm font-medium text-text-primary">Work hours</p>
      <p className="mb-3 text-xs text-text-muted">Reminders only fire during your work day</p>
      <div className="flex items-end gap-3">
        <WorkHourField {...fields[0]} />
        <span className="pb-2 text-text-muted">–</span>
        <WorkHourField {...fields[1]} />
      </div>
      {fields.map(
        (f) =>
          f.field.refused && (
            <p key={f.label} id={f.errorId} role="alert" className="mt-2 text-xs text-red-400">
              {f.label}: {NOT_A_TIME}
            </p>
          ),
      )}
    </div>
  );
}

export function PreferencesTab() {
  const hideWeekends = useAppStore((s) => s.hideWeekends);
  const toggleHideWeekends = useAppStore((s) => s.toggleHideWeekends);
  const copyIncludesHours = useAppStore((s) => s.copyIncludesHours);
  const toggleCopyIncludesHours = useAppStore((s) => s.toggleCopyIncludesHours);
  const [reminderOn, pressReminder] = useHostSwitch(REMINDER_KEY);
  const [emailOn, pressEmail] = useHostSwitch(EMAIL_NOTIFY_KEY);

  return (
    <div className="flex max-w-md flex-col gap-4">
      <SectionHeading>Display</SectionHeading>
      <SettingCard
        title="Hide Weekends"
        control={<Switch on={hideWeekends} label="Hide Weekends" onPress={toggleHideWeekends} />}
      >
        Only show Mon–Fri in the dashboard week view
      </SettingCard>

      <SectionHeading>Clipboard</SectionHeading>
      <SettingCard
        title="Include hours in copy"
        control={<Switch on={copyIncludesHours} label="Include hours in copy" onPress={toggleCopyIncludesHours} />}
      >
        When on: copies <span className="font-mono">2.25 hrs - note text</span>
        <br />
        When off: copies <span className="font-mono">note text</span> only
      </SettingCard>

      <SectionHeading className="flex items-center gap-1.5">
        <Bell size={12} />
        Notifications
      </SectionHeading>
      <SettingCard
        title="Hourly reminder"
        control={<Switch on={reminderOn} label="Hourly reminder" onPress={pressReminder} />}
      >
        Prompts you to log time if nothing was logged in the last hour
      </SettingCard>
      {reminderOn && <WorkHoursCard />}
      <SettingCard
        title="Sent email alerts"
        control={<Switch on={emailOn} label="Sent email alerts" onPress={pressEmail} />}
      >
        Detects emails sent to customers and prompts you to log the time
      </SettingCard>
    </div>
  );
}
