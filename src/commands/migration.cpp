// Backup export and import: the whole database as one text, and back.
#include <string>

#include "backup/backup.h"
#include "commands/handlers.h"
#include "db.h"

namespace bm::cmd {

Reply export_data(CommandContext& ctx, Args& args) {
  const json::Value* local_prefs = nullptr;
  if (!args.any("localPrefs", local_prefs)) return args.error_reply();
  std::string text, err;
  {
    Database::Guard conn = ctx.db.lock();
    if (!backup::export_zyl(conn, *local_prefs, ctx.clock.now(), text, err)) return Reply::error(err);
  }
  std::string body;
  body.reserve(text.size() + text.size() / 4 + 2);
  json::write_string(body, text);
  return Reply::value(std::move(body));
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
