/*
 * Turns bridge answers into what the view takes: scheme responses with headers and a body, and
 * script reply values. Strings move into GBytes without a copy through bytes_of, which frees them
 * when the last reference goes. A bad_alloc is caught and answered with a fixed fallback: no
 * response for a file, kNotEnoughMemory for a bytes call, and the memory envelope for a script
 * reply.
 */
#include "shell/answers.h"

#include <new>
#include <utility>

#include "assets/serve.h"
#include "runtime/out_of_memory.h"

namespace bm::shell {

namespace {

// Made once, so bytes_response builds no string for the origin header.
const std::string kOriginText(assets::kOrigin);

// {file: the file's text}: a plain string travels to the page as it is.
ObjectRef<JSCValue> file_reply(JSCContext* context, std::string text) {
  ObjectRef<JSCValue> file(jsc_value_new_string_from_bytes(context, bytes_of(std::move(text)).get()));
  ObjectRef<JSCValue> reply(jsc_value_new_object(context, nullptr, nullptr));
  jsc_value_object_set_property(reply.get(), "file", file.get());
  return reply;
}

}  // namespace

BytesRef bytes_of(std::unique_ptr<std::string> held) {
  // GBytes takes ownership of the string; its free function deletes it, so the data pointer stays
  // valid for the bytes' whole life.
  std::string* text = held.release();
  return BytesRef(g_bytes_new_with_free_func(text->data(), text->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, text));
}
// make_unique may throw bad_alloc; file_response and reply_value catch it.
BytesRef bytes_of(std::string text) { return bytes_of(std::make_unique<std::string>(std::move(text))); }

std::optional<SchemeResponse> file_response(const assets::AssetTable& table, std::string_view uri) {
  // A bad_alloc at any step, from serving the asset to appending headers, gives nullopt; whatever
  // was already made is released by its owning refs.
  try {
    assets::Response r = assets::serve_asset(table, uri);
    SchemeResponse out;
    out.status = static_cast<guint>(r.status);
    out.body = bytes_of(std::move(r.body));
    out.headers.reset(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
    for (const auto& [name, value] : r.headers)
      soup_message_headers_append(out.headers.get(), name.c_str(), value.c_str());
    return out;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

SchemeResponse bytes_response(bridge::BytesReply answer, std::unique_ptr<std::string> holder) {
  // For example, an ok bytes answer is sent as octet-stream, an ok JSON answer as
  // application/json, and an error as plain text.
  const char* type = !answer.reply.ok ? "text/plain; charset=utf-8"
                     : answer.bytes   ? "application/octet-stream"
                                      : "application/json";
  SchemeResponse out;
  if (holder) {
    *holder = std::move(answer.reply.body);  // takes the answer's own buffer
    out.body = bytes_of(std::move(holder));
  } else {
    // Not even the holder of the answer could be made.
    type = "text/plain; charset=utf-8";
    answer.reply.ok = false;
    // Static bytes point at the constant text, so this path allocates nothing.
    out.body.reset(g_bytes_new_static(kNotEnoughMemory.data(), kNotEnoughMemory.size()));
  }
  out.status = answer.reply.ok ? 200 : 400;
  out.headers.reset(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
  soup_message_headers_append(out.headers.get(), "Content-Type", type);
  soup_message_headers_append(out.headers.get(), "Access-Control-Allow-Origin", kOriginText.c_str());
  return out;
}

ObjectRef<JSCValue> reply_value(JSCContext* context, bridge::BytesReply answer) {
  // Only a successful bytes answer is wrapped as {file}; errors and JSON answers go through the
  // envelope.
  if (answer.reply.ok && answer.bytes) {
    try {
      return file_reply(context, std::move(answer.reply.body));
    } catch (const std::bad_alloc&) {
      return ObjectRef<JSCValue>(jsc_value_new_string(context, bridge::kNotEnoughMemoryEnvelope));
    }
  }
  std::string text;
  return ObjectRef<JSCValue>(jsc_value_new_string(context, bridge::envelope_text(std::move(answer.reply), text)));
}

}  // namespace bm::shell
