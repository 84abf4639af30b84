// What a command handler, the e-mail poll and the reminder may reach besides
// their own arguments: the database, the prompt queue, the desktop and the
// clock, and how long the Outlook scripts may run.
#pragma once

#include <chrono>

namespace bm {

class Database;
class Desktop;
class Clock;
class PopupQueue;

// How long the Outlook scripts may run; tests make these short.
struct PowerShellTimeouts {
  std::chrono::milliseconds outlook_type{10000};
  std::chrono::milliseconds script{25000};
};

struct CommandContext {
  Database& db;
  PopupQueue& popup_queue;
  Desktop& desktop;
  const Clock& clock;
  PowerShellTimeouts timeouts{};
};

}  // namespace bm
