// Reading the backup file in one pass of the pull reader, without a tree: the
// grammar is checked to the end, the record's shape as it goes by, and where
// the row arrays and the settings lie is noted for the load to read them
// again. A problem with the text is the one reported; of the record's
// problems the first one met, at the place where the reader stood then; a
// problem with the record comes before anything found after the record.
#include <array>
#include <cstring>
#include <optional>

#include "backup/backup.h"
#include "json/pull.h"
#include "json/record.h"

namespace bm::backup {

namespace {

using json::Token;

enum class Field {
  ZylVersion, App, ExportedAt, Clients, Presets, Templates, Logs, EmailLogItems, DismissedItems,
  AppSettings, LocalPrefs
};
constexpr std::size_t kFieldCount = 11;
constexpr std::array<const char*, kFieldCount> kFieldNames = {
    "zyl_version", "app", "exported_at", "clients", "presets", "templates",
    "logs", "email_log_items", "dismissed_items", "app_settings", "local_prefs"};

bool opens(Token t) { return t == Token::BeginArray || t == Token::BeginObject; }

}  // namespace

std::string row_name(std::string_view array, std::size_t index) {
  return std::string(array) + "[" + std::to_string(index) + "]";
}

namespace {

Result<std::string_view> read_sequence(const json::Value& v) {
  if (!v.is_array()) return Error{"invalid type: " + json::describe(v) + ", expected a sequence"};
  return std::string_view();
}

Result<std::string_view> read_map(const json::Value& v) {
  if (!v.is_object()) return Error{"invalid type: " + json::describe(v) + ", expected a map"};
  return std::string_view();
}

class Checker {
 public:
  Checker(std::string_view text, ZylFile& out) : text_(text), p_(text, 127), out_(out) {}

  Status run() {
    Token t = p_.next();
    if (t == Token::Error) return grammar();
    if (t == Token::BeginObject) {
      BM_TRY(object_form());
    } else if (t == Token::BeginArray) {
      BM_TRY(array_form());
    } else if (std::size_t end = p_.pos(); t == Token::String || end == text_.size() ||
                                           std::strchr(",]} \t\r\n", text_[end])) {
      // A scalar is refused once read; one that runs on into other characters
      // is refused for those.
      refuse("invalid type: " + json::describe(p_.scalar(t)) + ", expected struct ZylFile", end);
    }
    t = p_.next();  // anything after the value
    if (shape_) return *shape_;
    if (t == Token::Error) return grammar();
    return {};
  }

 private:
  Error grammar() const { return Error{p_.error()}; }

  // The first problem with the record is kept; the text is still read to its end.
  void refuse(const std::string& message, std::size_t at) {
    if (!shape_) shape_ = Error{message + p_.at(at)};
  }

  Status skip(Token t) { return p_.skip(t) == Token::Error ? Status(grammar()) : Status(); }

  Status object_form() {
    std::array<bool, kFieldCount> seen{};
    for (;;) {
      Token t = p_.next();
      if (t == Token::Error) return grammar();
      if (t == Token::EndObject) break;
      std::size_t f = 0;
      while (f < kFieldCount && p_.text() != kFieldNames[f]) ++f;
      const std::size_t colon = p_.pos() - 1;
      t = p_.next();
      if (t == Token::Error) return grammar();
      if (f == kFieldCount || shape_) {  // a key of a later format, or nothing more to check
        BM_TRY(skip(t));
        continue;
      }
      if (seen[f]) {
        refuse(std::string("duplicate field `") + kFieldNames[f] + "`", colon);
        BM_TRY(skip(t));
        continue;
      }
      seen[f] = true;
      BM_TRY(field(static_cast<Field>(f), t));
    }
    for (std::size_t f = 0; f < kFieldCount; ++f) {
      if (!seen[f]) {
        refuse(std::string("missing field `") + kFieldNames[f] + "`", p_.pos());
        break;
      }
    }
    return {};
  }

  Status array_form() {
    std::size_t n = 0;
    for (;; ++n) {
      Token t = p_.next();
      if (t == Token::Error) return grammar();
      if (t == Token::EndArray) break;
      if (n < kFieldCount && !shape_) {
        BM_TRY(field(static_cast<Field>(n), t));
        continue;
      }
      if (n == kFieldCount) refuse("trailing characters", p_.start() + 1);
      BM_TRY(skip(t));
    }
    if (n < kFieldCount)
      refuse("invalid length " + std::to_string(n) + ", expected struct ZylFile with 11 elements", p_.pos());
    return {};
  }

  // Reads one field's value, whose first token is `t`, to its end.
  Status field(Field f, Token t) {
    switch (f) {
      case Field::ZylVersion: return scalar(t, read_u32, out_.zyl_version);
      case Field::App: return scalar(t, read_text, out_.app);
      case Field::ExportedAt: return scalar(t, read_text, out_.exported_at);
      case Field::Clients: return rows(f, t, out_.clients);
      case Field::Presets: return rows(f, t, out_.presets);
      case Field::Templates: return rows(f, t, out_.templates);
      case Field::Logs: return rows(f, t, out_.logs);
      case Field::EmailLogItems: return rows(f, t, out_.email_log_items);
      case Field::DismissedItems: return rows(f, t, out_.dismissed_items);
      case Field::AppSettings: return settings(t);
      case Field::LocalPrefs: {
        Result<json::Value> prefs = json::read_value(p_, t);
        if (!prefs) return prefs.take_error();
        out_.local_prefs = std::move(prefs).value();
        return {};
      }
    }
    return {};
  }

  // A value read by `read` into `out`. A scalar is refused once read, a
  // container on sight of its bracket (only its kind is looked at). A refusal
  // starts with `where`, when given.
  template <class T, class Read>
  Status scalar(Token t, Read read, T& out, const std::string& where = {}) {
    if (opens(t)) {
      Result<T> kind = read(t == Token::BeginArray ? json::Value::array() : json::Value::object());
      if (!kind) refuse(where + kind.error(), p_.start());
      return skip(t);
    }
    Result<T> v = read(p_.scalar(t));
    if (!v) refuse(where + v.error(), p_.pos());
    else out = std::move(v).value();
    return {};
  }

  // An array whose every element is a row object: an element of another kind
  // would be dropped by the load without a word.
  Status rows(Field f, Token t, std::size_t& open) {
    std::string_view unused;
    open = p_.start();
    if (t != Token::BeginArray) return scalar(t, read_sequence, unused);
    for (std::size_t n = 0;; ++n) {
      t = p_.next();
      if (t == Token::Error) return grammar();
      if (t == Token::EndArray) return {};
      if (t == Token::BeginObject || shape_) {
        BM_TRY(skip(t));
        continue;
      }
      BM_TRY(scalar(t, read_map, unused, row_name(kFieldNames[static_cast<std::size_t>(f)], n) + ": "));
    }
  }

  // An object whose every value is a text.
  Status settings(Token t) {
    std::string_view unused;
    out_.app_settings = p_.start();
    if (t != Token::BeginObject) return scalar(t, read_map, unused);
    for (;;) {
      t = p_.next();
      if (t == Token::Error) return grammar();
      if (t == Token::EndObject) return {};
      t = p_.next();  // the value after the name
      if (t == Token::Error) return grammar();
      std::string text;
      BM_TRY(scalar(t, read_text, text));
    }
  }

  std::string_view text_;
  json::Pull p_;
  ZylFile& out_;
  std::optional<Error> shape_;
};

}  // namespace

Result<ZylFile> read_zyl_file(std::string_view text) {
  Result<ZylFile> out{ZylFile{}};
  out->text = text;
  Checker checker(text, *out);
  if (Status read = checker.run(); !read) return read.take_error();
  return out;
}

RowReader::RowReader(std::string_view text, std::size_t open, std::string_view array)
    : p_(text, 127, open), array_(array) {
  // The array's own bracket; the file was checked, so it is one.
  (void)p_.next();
}

std::string RowReader::where() const { return row_name(array_, index_); }

std::string RowReader::at() const { return p_.at(start_); }

Result<bool> RowReader::next(json::Value& row) {
  Token t = p_.next();
  if (t == Token::EndArray || t == Token::End) return false;
  index_ = count_++;
  start_ = p_.start();
  if (t == Token::BeginObject) {
    Result<json::Value> read = tree_.read(p_, t);
    if (!read) return read.take_error();
    row = std::move(read).value();
    return true;
  }
  row = json::Value();
  if (p_.skip(t) == Token::Error) return Error{p_.error()};
  return true;
}

std::string import_result_json(const ZylFile& file) {
  std::string out = "{\"local_prefs\":";
  json::write_value_sorted(out, file.local_prefs);
  out += '}';
  return out;
}

}  // namespace bm::backup
