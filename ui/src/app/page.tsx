import { AppShell } from "@/components/AppShell";

export default function DashboardPage() {
  return (
    <AppShell>
      <div className="flex h-full flex-col" />
    </AppShell>
  );
}
