// Reading the backup file. The JSON reader checks the text; this layer checks
// the shape of the record and words its messages with the place in the text
// where a streaming reader would have stood when it met the problem.
#include <array>
#include <cstring>
#include <deque>

#include "backup/backup.h"
#include "json/record.h"

namespace bm::backup {

namespace {

// A tiny scanner over text that the JSON reader already accepted: it only
// finds where members and elements start and end.
class Scan {
 public:
  explicit Scan(std::string_view t) : t_(t) {}

  std::size_t ws(std::size_t i) const {
    while (i < t_.size() && (t_[i] == ' ' || t_[i] == '\t' || t_[i] == '\n' || t_[i] == '\r')) ++i;
    return i;
  }

  std::size_t string_end(std::size_t i) const {  // t_[i] is the opening quote
    for (++i; i < t_.size() && t_[i] != '"'; ++i)
      if (t_[i] == '\\') ++i;
    return i + 1;
  }

  std::size_t value_end(std::size_t i) const {
    if (i >= t_.size()) return i;
    char c = t_[i];
    if (c == '"') return string_end(i);
    if (c == '{' || c == '[') {
      std::size_t depth = 0;
      for (; i < t_.size(); ++i) {
        char d = t_[i];
        if (d == '"') {
          i = string_end(i) - 1;
        } else if (d == '{' || d == '[') {
          ++depth;
        } else if (d == '}' || d == ']') {
          if (--depth == 0) return i + 1;
        }
      }
      return i;
    }
    while (i < t_.size() && !std::strchr(",]} \t\r\n", t_[i])) ++i;
    return i;
  }

  struct Item {
    std::size_t colon = 0;  // objects: where the name is followed by its colon
    std::size_t start = 0;
    std::size_t end = 0;
  };

  // The members (or elements) of the container that starts at `open`; `close`
  // is set to the offset just past its closing bracket.
  std::vector<Item> items(std::size_t open, std::size_t& close) const {
    std::vector<Item> out;
    bool object = t_[open] == '{';
    std::size_t i = ws(open + 1);
    if (i < t_.size() && (t_[i] == '}' || t_[i] == ']')) {
      close = i + 1;
      return out;
    }
    for (;;) {
      Item it;
      if (object) {
        it.colon = ws(string_end(i));
        i = ws(it.colon + 1);
      }
      it.start = i;
      it.end = value_end(i);
      out.push_back(it);
      i = ws(it.end);
      if (i < t_.size() && t_[i] == ',') {
        i = ws(i + 1);
        continue;
      }
      close = i + 1;
      return out;
    }
  }

  // " at line L column C" after `consumed` bytes: the column counts the bytes
  // read on the current line.
  std::string at(std::size_t consumed) const {
    std::size_t line = 1, line_start = 0;
    for (std::size_t k = 0; k < consumed && k < t_.size(); ++k) {
      if (t_[k] == '\n') {
        ++line;
        line_start = k + 1;
      }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(consumed - line_start);
  }

 private:
  std::string_view t_;
};

enum class Field {
  ZylVersion, App, ExportedAt, Clients, Presets, Templates, Logs, EmailLogItems, DismissedItems,
  AppSettings, LocalPrefs
};
constexpr std::size_t kFieldCount = 11;
constexpr std::array<const char*, kFieldCount> kFieldNames = {
    "zyl_version", "app", "exported_at", "clients", "presets", "templates",
    "logs", "email_log_items", "dismissed_items", "app_settings", "local_prefs"};

bool is_container(const json::Value& v) { return v.is_array() || v.is_object(); }

// Where a member lies is needed only to word a message, so the text is
// scanned only when a problem has been found.
struct Place {
  std::size_t open;   // the container's opening bracket
  std::size_t index;  // the member or element
};

class Reader {
 public:
  Reader(std::string_view text, ZylFile& out) : scan_(text), out_(out) {}

  Status root(const json::Value& root, std::size_t start) {
    if (root.is_object()) return object_form(root, start);
    if (root.is_array()) return array_form(root, start);
    return Error{"invalid type: " + json::describe(root) + ", expected struct ZylFile" +
                 scan_.at(scan_.value_end(start))};
  }

 private:
  // Checks one field's value and keeps it.
  Status field(Field f, const json::Value& v, Place at) {
    switch (f) {
      case Field::ZylVersion: return keep(read_u32(v), out_.zyl_version, v, at);
      case Field::App: return keep(read_text(v), out_.app, v, at);
      case Field::ExportedAt: return keep(read_text(v), out_.exported_at, v, at);
      case Field::Clients: return rows(v, at, out_.clients);
      case Field::Presets: return rows(v, at, out_.presets);
      case Field::Templates: return rows(v, at, out_.templates);
      case Field::Logs: return rows(v, at, out_.logs);
      case Field::EmailLogItems: return rows(v, at, out_.email_log_items);
      case Field::DismissedItems: return rows(v, at, out_.dismissed_items);
      case Field::AppSettings: return settings(v, at);
      case Field::LocalPrefs:
        out_.local_prefs = v;
        return {};
    }
    return {};
  }

  Status object_form(const json::Value& root, std::size_t open) {
    std::array<bool, kFieldCount> seen{};
    for (std::size_t m = 0; m < root.members().size(); ++m) {
      const auto& [name, value] = root.members()[m];
      std::size_t f = 0;
      while (f < kFieldCount && name != kFieldNames[f]) ++f;
      if (f == kFieldCount) continue;  // a key of a later format
      if (seen[f])
        return Error{std::string("duplicate field `") + kFieldNames[f] + "`" + scan_.at(item({open, m}).colon)};
      seen[f] = true;
      BM_TRY(field(static_cast<Field>(f), value, {open, m}));
    }
    for (std::size_t f = 0; f < kFieldCount; ++f) {
      if (!seen[f]) return Error{std::string("missing field `") + kFieldNames[f] + "`" + scan_.at(close_of(open))};
    }
    return {};
  }

  Status array_form(const json::Value& root, std::size_t open) {
    for (std::size_t f = 0; f < kFieldCount; ++f) {
      if (f >= root.items().size()) {
        return Error{"invalid length " + std::to_string(root.items().size()) +
                     ", expected struct ZylFile with 11 elements" + scan_.at(close_of(open))};
      }
      BM_TRY(field(static_cast<Field>(f), root.items()[f], {open, f}));
    }
    if (root.items().size() > kFieldCount)
      return Error{"trailing characters" + scan_.at(item({open, kFieldCount}).start + 1)};
    return {};
  }

  // A value read, kept, or refused with its place in the text.
  template <class T>
  Status keep(Result<T> read, T& out, const json::Value& v, Place at) {
    if (!read) return fail(v, at, read.error());
    out = std::move(read).value();
    return {};
  }

  // A scalar is read whole before it is refused; a container is refused on
  // sight of its bracket.
  Error fail(const json::Value& v, Place at, const std::string& msg) {
    const Scan::Item& it = item(at);
    return Error{msg + scan_.at(is_container(v) ? it.start : it.end)};
  }

  Status rows(const json::Value& v, Place at, json::Value& out) {
    if (!v.is_array()) return fail(v, at, "invalid type: " + json::describe(v) + ", expected a sequence");
    out = v;
    return {};
  }

  Status settings(const json::Value& v, Place at) {
    if (!v.is_object()) return fail(v, at, "invalid type: " + json::describe(v) + ", expected a map");
    out_.app_settings.clear();
    out_.app_settings.reserve(v.members().size());
    for (std::size_t m = 0; m < v.members().size(); ++m) {
      const auto& [name, value] = v.members()[m];
      Result<std::string> text = read_text(value);
      if (!text) return fail(value, {item(at).start, m}, text.error());
      out_.app_settings.emplace_back(std::string(name), std::move(text).value());
    }
    return {};
  }

  const Scan::Item& item(Place at) {
    static const Scan::Item kNowhere{};
    const Scanned& s = scanned(at.open);
    return at.index < s.items.size() ? s.items[at.index] : kNowhere;
  }
  std::size_t close_of(std::size_t open) { return scanned(open).close; }

  struct Scanned {
    std::size_t open = 0;
    std::size_t close = 0;
    std::vector<Scan::Item> items;
  };
  const Scanned& scanned(std::size_t open) {
    for (const Scanned& s : cache_)
      if (s.open == open) return s;
    Scanned s;
    s.open = open;
    s.items = scan_.items(open, s.close);
    cache_.push_back(std::move(s));
    return cache_.back();
  }

  Scan scan_;
  ZylFile& out_;
  std::deque<Scanned> cache_;  // stable references
};

Status read_value(std::string_view text, const json::Value& root, ZylFile& out) {
  Reader reader(text, out);
  return reader.root(root, Scan(text).ws(0));
}

}  // namespace

Result<ZylFile> read_zyl_file(std::string_view text) {
  ZylFile out;
  Result<json::Value> root = json::parse(text, 127);
  if (root) {
    BM_TRY(read_value(text, *root, out));
    return out;
  }
  if (root.error().rfind("trailing characters", 0) != 0) return root.take_error();
  // The record is read before anything after it is looked at, so a problem
  // inside it is the one to report.
  Scan scan(text);
  std::size_t end = scan.value_end(scan.ws(0));
  BM_TRY_ASSIGN(json::Value head, json::parse(text.substr(0, end), 127));
  BM_TRY(read_value(text, head, out));
  return root.take_error();
}

std::string import_result_json(const ZylFile& file) {
  std::string out = "{\"local_prefs\":";
  json::write_value_sorted(out, file.local_prefs);
  out += '}';
  return out;
}

}  // namespace bm::backup
