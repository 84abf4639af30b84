// Backup export and import: the whole database as one text, and back.
#include <string>

#include "backup/backup.h"
#include "commands/handlers.h"
#include "store/database.h"

namespace bm::cmd {

Reply export_data(CommandContext& ctx, Args& args) {
  const json::Value* local_prefs = nullptr;
  if (!args.any("localPrefs", local_prefs)) return args.error_reply();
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
  std::string err;
  {
    Database::Guard conn = ctx.db.lock();
    if (!backup::export_zyl(conn, *local_prefs, ctx.clock.now(), answer, err)) return Reply::error(err);
  }
  answer.body += '"';
  return Reply::value(std::move(answer.body));
}

Reply import_data(CommandContext& ctx, Args& args) {
  std::string content;
  if (!args.text("content", content)) return args.error_reply();
  backup::ZylFile file;
  std::string err;
  if (!backup::read_zyl_file(content, file, err)) return Reply::error("Invalid .zyl file: " + err);
  if (file.zyl_version != 1) return Reply::error("Unsupported .zyl version: " + std::to_string(file.zyl_version));
  {
    Database::Guard conn = ctx.db.lock();
    if (!backup::import_zyl(conn, file, err)) return Reply::error(err);
  }
  return Reply::value(backup::import_result_json(file));
}

}  // namespace bm::cmd
