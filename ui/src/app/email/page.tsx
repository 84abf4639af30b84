import { AppShell } from "@/components/AppShell";

export default function EmailTrackerPage() {
  return (
    <AppShell>
      <div className="flex h-full flex-col" />
    </AppShell>
  );
}
