import { EmailPromptPage } from "@/features/email-prompt/EmailPromptPage";

export default function PopupPage() {
  return <EmailPromptPage />;
}
