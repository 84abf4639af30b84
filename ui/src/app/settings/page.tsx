import { AppShell } from "@/components/AppShell";

export default function SettingsPage() {
  return (
    <AppShell>
      <div className="flex h-full flex-col" />
    </AppShell>
  );
}
