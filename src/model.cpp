/*
 * Supplies the RecordLayout tables that read_record uses for each input record, and the compact
 * JSON writers for the stored records. Each layout is built once, in a function-local static array
 * of FieldLayout entries made by BM_FIELD. An entry's read pointer is a read_field instantiation
 * for one member and its value reader. Each writer appends to the caller's string without clearing
 * it: '{', then member_name before each value, then '}'.
 */
#include "model.h"

#include "json/json.h"

namespace bm {

namespace {

// One field reader per member pointer: casts the record back and reads the
// member with the value reader for its type.
template <class R, class T, T R::*Member, Result<T> (*Read)(const json::Value&)>
Status read_field(void* record, const json::Value& v) {
  // The value goes straight into the member that the member pointer names. Read must return
  // exactly Result<T> for the member's declared type, so pairing a member with a reader of another
  // type does not compile.
  BM_TRY_ASSIGN(static_cast<R*>(record)->*Member, Read(v));
  return {};
}

// #member makes the member's identifier its JSON key, so renaming a struct member also renames the
// key that is accepted.
#define BM_FIELD(R, member, required, reader) \
  FieldLayout { #member, required, &read_field<R, decltype(R::member), &R::member, reader> }

// member_name(out, "date") appends ,"date": and first=true drops the comma. The name is appended
// as it stands, so it must need no JSON escaping.
void member_name(std::string& out, const char* name, bool first = false) {
  if (!first) out += ',';
  out += '"';
  out += name;
  out += "\":";
}

}  // namespace

// ---------------------------------------------------------------- records read

const RecordLayout& ClientInput::layout() {
  // This order is the array form's positional order and the order in which missing fields are
  // checked; fields marked false read an absent or null member as an empty optional.
  static const FieldLayout fields[] = {
      BM_FIELD(ClientInput, name, true, read_text),
      BM_FIELD(ClientInput, nicknames, true, read_text_list),
      BM_FIELD(ClientInput, weekly_target, true, read_f64),
      BM_FIELD(ClientInput, sf_url, false, read_opt_text),
      BM_FIELD(ClientInput, domain_match, false, read_opt_text),
      BM_FIELD(ClientInput, color, false, read_opt_text),
  };
  // std::size keeps field_count in step with the array; the name appears in messages such as
  // "expected struct ClientInput with 6 elements".
  static const RecordLayout layout{"ClientInput", fields, std::size(fields)};
  return layout;
}

// Only the two ids may be null or absent; the array [null,null,"d",1.5,""] fills all five fields
// by position.
const RecordLayout& LogInput::layout() {
  static const FieldLayout fields[] = {
      BM_FIELD(LogInput, client_id, false, read_opt_i64),
      BM_FIELD(LogInput, preset_id, false, read_opt_i64),
      BM_FIELD(LogInput, date, true, read_text),
      BM_FIELD(LogInput, hours, true, read_f64),
      BM_FIELD(LogInput, notes, true, read_text),
  };
  static const RecordLayout layout{"LogInput", fields, std::size(fields)};
  return layout;
}

// Every field is required, so an object must have all four members and an array exactly four
// items.
const RecordLayout& InternalPresetInput::layout() {
  static const FieldLayout fields[] = {
      BM_FIELD(InternalPresetInput, name, true, read_text),
      BM_FIELD(InternalPresetInput, default_duration, true, read_f64),
      BM_FIELD(InternalPresetInput, default_note, true, read_text),
      BM_FIELD(InternalPresetInput, auto_submit, true, read_bool),
  };
  static const RecordLayout layout{"InternalPresetInput", fields, std::size(fields)};
  return layout;
}

// {"content":"x"} reads with shortcode empty, because the left-out member is read as null.
const RecordLayout& NoteTemplateInput::layout() {
  static const FieldLayout fields[] = {
      BM_FIELD(NoteTemplateInput, content, true, read_text),
      BM_FIELD(NoteTemplateInput, shortcode, false, read_opt_text),
  };
  static const RecordLayout layout{"NoteTemplateInput", fields, std::size(fields)};
  return layout;
}

// client_id and minutes go through read_i64, so a fractional value such as 1.5 fails as an invalid
// type.
const RecordLayout& EmailBatchEntry::layout() {
  static const FieldLayout fields[] = {
      BM_FIELD(EmailBatchEntry, email_id, true, read_text),
      BM_FIELD(EmailBatchEntry, subject, true, read_text),
      BM_FIELD(EmailBatchEntry, sent_on, true, read_text),
      BM_FIELD(EmailBatchEntry, client_id, true, read_i64),
      BM_FIELD(EmailBatchEntry, date, true, read_text),
      BM_FIELD(EmailBatchEntry, minutes, true, read_i64),
  };
  static const RecordLayout layout{"EmailBatchEntry", fields, std::size(fields)};
  return layout;
}

const RecordLayout& EmailTimeUpdate::layout() {
  static const FieldLayout fields[] = {
      BM_FIELD(EmailTimeUpdate, conversation_id, true, read_text),
      BM_FIELD(EmailTimeUpdate, minutes, true, read_i64),
  };
  static const RecordLayout layout{"EmailTimeUpdate", fields, std::size(fields)};
  return layout;
}

#undef BM_FIELD

// ---------------------------------------------------------------- records written

void write_json(std::string& out, const Client& c) {
  out += '{';
  // Only this first call passes first=true, so the output starts {"id":3,"name":… with no stray
  // comma.
  member_name(out, "id", true);
  json::write_i64(out, c.id);
  member_name(out, "name");
  json::write_string(out, c.name);
  member_name(out, "nicknames");
  json::write_string_list(out, c.nicknames);
  member_name(out, "weekly_target");
  json::write_f64(out, c.weekly_target);
  member_name(out, "sf_url");
  json::write_opt_string(out, c.sf_url);
  member_name(out, "domain_match");
  json::write_opt_string(out, c.domain_match);
  member_name(out, "color");
  json::write_opt_string(out, c.color);
  out += '}';
}

void write_json(std::string& out, const LogEntry& e) {
  out += '{';
  member_name(out, "id", true);
  json::write_i64(out, e.id);
  member_name(out, "client_id");
  json::write_opt_i64(out, e.client_id);
  member_name(out, "preset_id");
  json::write_opt_i64(out, e.preset_id);
  member_name(out, "date");
  json::write_string(out, e.date);
  member_name(out, "hours");
  json::write_f64(out, e.hours);
  member_name(out, "notes");
  json::write_string(out, e.notes);
  out += '}';
}

void write_json(std::string& out, const InternalPreset& p) {
  out += '{';
  member_name(out, "id", true);
  json::write_i64(out, p.id);
  member_name(out, "name");
  json::write_string(out, p.name);
  member_name(out, "default_duration");
  json::write_f64(out, p.default_duration);
  member_name(out, "default_note");
  json::write_string(out, p.default_note);
  member_name(out, "auto_submit");
  json::write_bool(out, p.auto_submit);
  out += '}';
}

void write_json(std::string& out, const NoteTemplate& t) {
  out += '{';
  member_name(out, "id", true);
  json::write_i64(out, t.id);
  member_name(out, "content");
  json::write_string(out, t.content);
  member_name(out, "shortcode");
  json::write_opt_string(out, t.shortcode);
  out += '}';
}

// This id is a string, written with write_string, where every other writer's id is an integer.
void write_json(std::string& out, const PendingEmail& p) {
  out += '{';
  member_name(out, "id", true);
  json::write_string(out, p.id);
  member_name(out, "subject");
  json::write_string(out, p.subject);
  member_name(out, "matched_client_id");
  json::write_i64(out, p.matched_client_id);
  member_name(out, "matched_client_name");
  json::write_string(out, p.matched_client_name);
  member_name(out, "sent_on");
  json::write_string(out, p.sent_on);
  out += '}';
}

}  // namespace bm
