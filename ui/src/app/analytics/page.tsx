import { AppShell } from "@/components/AppShell";

export default function AnalyticsPage() {
  return (
    <AppShell>
      <div className="flex h-full flex-col" />
    </AppShell>
  );
}
