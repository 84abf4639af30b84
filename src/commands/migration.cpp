// Backup export and import: the whole database as one text, and back.
#include <string>

#include "backup/backup.h"
#include "commands/handlers.h"
#include "store/database.h"
#include "text/utf8.h"

namespace bm::cmd {

namespace {

// Reads localPrefs and hands the file's text to `sink`, under the lock.
Status export_into(CommandContext& ctx, Args& args, backup::TextSink& sink) {
  BM_TRY_ASSIGN(const json::Value* local_prefs, args.any("localPrefs"));
  Database::Guard conn = ctx.db.lock();
  return backup::export_zyl(conn, *local_prefs, ctx.clock.now(), sink);
}

// The file is read where the caller holds it, and again, a row at a time,
// while it is loaded: never copied, never held as a tree.
Reply import_content(CommandContext& ctx, std::string_view content) {
  Result<backup::ZylFile> read = backup::read_zyl_file(content);
  if (!read) return Reply::error(std::string(backup::kInvalidFile) + read.error());
  const backup::ZylFile& file = *read;
  if (file.zyl_version != 1) return Reply::error("Unsupported .zyl version: " + std::to_string(file.zyl_version));
  // The answer is made first, with room for its envelope: once the import
  // has committed, nothing is left that could run out of memory and answer
  // otherwise.
  std::string answer = backup::import_result_json(file);
  answer.reserve(answer.size() + kAnswerWrapRoom);
  Reply done = Reply::value(std::move(answer));
  {
    Database::Guard conn = ctx.db.lock();
    BM_TRY(backup::import_zyl(conn, file));
  }
  return done;
}

}  // namespace

Reply export_data(CommandContext& ctx, Args& args) {
  // The answer is the file's text as one JSON string, escaped as it is written.
  struct Escape final : backup::TextSink {
    std::string body = "\"";
    std::string scratch;
    void expect(std::size_t bytes) override { body.reserve(bytes + bytes / 4); }
    void take(std::string_view piece) override {
      scratch.clear();
      json::write_string(scratch, piece);
      body.append(scratch, 1, scratch.size() - 2);  // without its quotation marks
    }
  } answer;
  BM_TRY(export_into(ctx, args, answer));
  answer.body += '"';
  return Reply::value(std::move(answer.body));
}

Reply import_data(CommandContext& ctx, Args& args) {
  BM_TRY_ASSIGN(std::string_view content, args.text_view("content"));
  return import_content(ctx, content);
}

}  // namespace bm::cmd

namespace bm {

Reply export_data_bytes(CommandContext& ctx, const CallArgs& call) {
  struct Whole final : backup::TextSink {
    std::string body;
    void expect(std::size_t bytes) override { body.reserve(bytes); }
    void take(std::string_view piece) override { body += piece; }
  } answer;
  Args args("export_data", call);
  BM_TRY(cmd::export_into(ctx, args, answer));
  return Reply::value(std::move(answer.body));
}

Reply import_data_bytes(CommandContext& ctx, std::string file) {
  return cmd::import_content(ctx, text::decode_utf8_file(std::move(file)));
}

}  // namespace bm
