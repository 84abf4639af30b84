import { AppShell } from "@/components/AppShell";
import { EmailTrackerPage } from "@/features/email-tracker/EmailTrackerPage";

export default function EmailRoute() {
  return (
    <AppShell>
      <EmailTrackerPage />
    </AppShell>
  );
}
