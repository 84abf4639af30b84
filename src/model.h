// Records exchanged as JSON between the pages and the host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

namespace bm {

// ClientInput is Client without the id; its members are read under their own names as JSON keys
// through ClientInput::layout().
struct ClientInput {
  std::string name;
  std::vector<std::string> nicknames;
  double weekly_target = 0;
  std::optional<std::string> sf_url;
  std::optional<std::string> domain_match;
  std::optional<std::string> color;
  static const RecordLayout& layout();
};

struct Client {
  int64_t id = 0;
  std::string name;
  std::vector<std::string> nicknames;
  double weekly_target = 0;
  std::optional<std::string> sf_url;
  std::optional<std::string> domain_match;
  std::optional<std::string> color;
};

struct LogInput {
  // These stay empty when the JSON member is null or absent.
  std::optional<int64_t> client_id;
  std::optional<int64_t> preset_id;
  std::string date;
  double hours = 0;
  std::string notes;
  static const RecordLayout& layout();
};

struct LogEntry {
  int64_t id = 0;
  std::optional<int64_t> client_id;
  std::optional<int64_t> preset_id;
  std::string date;
  double hours = 0;
  std::string notes;
};

struct InternalPresetInput {
  std::string name;
  double default_duration = 0;
  std::string default_note;
  bool auto_submit = false;
  static const RecordLayout& layout();
};

struct InternalPreset {
  int64_t id = 0;
  std::string name;
  double default_duration = 0;
  std::string default_note;
  bool auto_submit = false;
};

struct NoteTemplateInput {
  std::string content;
  std::optional<std::string> shortcode;
  static const RecordLayout& layout();
};

struct NoteTemplate {
  int64_t id = 0;
  std::string content;
  std::optional<std::string> shortcode;
};

// No layout() here: this record is only written as JSON, never read.
struct PendingEmail {
  std::string id;
  std::string subject;
  int64_t matched_client_id = 0;
  std::string matched_client_name;
  std::string sent_on;
};

// All six fields are required, so a successful read overwrites each of these defaults.
struct EmailBatchEntry {
  std::string email_id;
  std::string subject;
  std::string sent_on;
  int64_t client_id = 0;
  std::string date;
  int64_t minutes = 0;
  static const RecordLayout& layout();
};

struct EmailTimeUpdate {
  std::string conversation_id;
  int64_t minutes = 0;
  static const RecordLayout& layout();
};

// Writers (compact JSON, members in the record's order).
void write_json(std::string& out, const Client& c);
void write_json(std::string& out, const LogEntry& e);
void write_json(std::string& out, const InternalPreset& p);
void write_json(std::string& out, const NoteTemplate& t);
void write_json(std::string& out, const PendingEmail& p);

// The write_json overload is chosen by T at compile time; an empty list writes [] and two items
// write [{…},{…}].
template <class T>
void write_json_list(std::string& out, const std::vector<T>& list) {
  out += '[';
  bool first = true;
  for (const T& item : list) {
    if (!first) out += ',';
    first = false;
    write_json(out, item);
  }
  out += ']';
}

}  // namespace bm
