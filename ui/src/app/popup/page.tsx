export default function PopupPage() {
  return <div className="h-screen w-screen" />;
}
