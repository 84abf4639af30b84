import { AnalyticsPage } from "@/features/analytics/AnalyticsPage";

export default function Page() {
  return <AnalyticsPage />;
}
