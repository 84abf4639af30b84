"use client";

import { Bell } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useAppStore } from "@/lib/store";
import { InputField, SectionHeading } from "./parts";
import {
  EMAIL_NOTIFY_KEY,
  fieldTime,
  pressedValue,
  REMINDER_KEY,
  switchOn,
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

/** A failed save keeps the switch where it was; nothing is shown. */
function useHostSwitch(key: string): [boolean, () => void] {
  const on = useAppStore((s) => switchOn(s.appSettings, key));
  const saveAppSetting = useAppStore((s) => s.saveAppSetting);
  return [on, () => void saveAppSetting(key, pressedValue(on)).catch(() => {})];
}

/**
 * One work-hour field. It shows the stored time from when the card appears, or
 * from when the settings answer if it appeared before them and the user has
 * not typed yet; after that it keeps what is typed. Leaving it saves only a
 * real change (see workHourToSave) against what it last sent, which may still
 * wait in the host's queue: a glance rewrites nothing, and going back to the
 * stored time after sending another one sends it again.
 */
function useWorkHourField(key: string, fallback: string) {
  const saveAppSetting = useAppStore((s) => s.saveAppSetting);
  const answered = useAppStore((s) => s.appSettingsLoaded);
  const shownNow = () => fieldTime(workTime(useAppStore.getState().appSettings, key, fallback));
  const [given, setGiven] = useState(shownNow);
  const [typed, setTyped] = useState<string | null>(null);
  const touched = useRef(false);
  const sent = useRef<{ value: string } | null>(null);

  useEffect(() => {
    if (answered && !touched.current) setGiven(shownNow());
  }, [answered]);

  const change = (value: string) => {
    touched.current = true;
    setTyped(value);
  };
  const leave = (value: string) => {
    // A value set without an input event (by an automation tool) is a change all the same.
    if (value !== (typed ?? given)) touched.current = true;
    const { appSettings, appSettingsLoaded } = useAppStore.getState();
    const text = workHourToSave({
      stored: workTime(appSettings, key, fallback),
      answered: appSettingsLoaded,
      sent: sent.current?.value ?? null,
      touched: touched.current,
      value,
    });
    if (text === null) return;
    const mine = { value: text };
    sent.current = mine;
    void saveAppSetting(key, text).catch(() => {
      // Refused: the host keeps the stored text, unless a later save is on its way.
      if (sent.current === mine) sent.current = null;
    });
  };
  return { value: typed ?? given, change, leave };
}

function WorkHoursCard() {
  const start = useWorkHourField(WORK_START_KEY, "08:00");
  const end = useWorkHourField(WORK_END_KEY, "17:00");

  return (
    <div className="glass rounded-card p-4">
      <p className="text-sm font-medium text-text-primary">Work hours</p>
      <p className="mb-3 text-xs text-text-muted">Reminders only fire during your work day</p>
      <div className="flex items-end gap-3">
        <InputField
          label="Start"
          type="time"
          className="flex-1"
          value={start.value}
          onChange={start.change}
          onBlur={(e) => start.leave(e.currentTarget.value)}
        />
        <span className="pb-2 text-text-muted">–</span>
        <InputField
          label="End"
          type="time"
          className="flex-1"
          value={end.value}
          onChange={end.change}
          onBlur={(e) => end.leave(e.currentTarget.value)}
        />
      </div>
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
