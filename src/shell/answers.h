// The answers the bridge hands to a view, made apart from the request or the
// reply they go to: a file of the program's own, the answer of a call of
// bytes, and a script message's reply value.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "assets/asset_table.h"
#include "bridge/router.h"
#include "shell/glib_ref.h"

namespace bm::shell {

using HeadersRef = std::unique_ptr<SoupMessageHeaders, ReleaseWith<soup_message_headers_unref>>;

// A response of the custom scheme, not yet handed to its request.
struct SchemeResponse {
  guint status = 0;
  HeadersRef headers;
  BytesRef body;
};

// The text's bytes, held without a copy until the last reference goes.
BytesRef bytes_of(std::unique_ptr<std::string> held);
BytesRef bytes_of(std::string text);

// The program's file at `uri`; nothing when memory runs out for it, and the
// request then fails as it would for a broken connection.
std::optional<SchemeResponse> file_response(const assets::AssetTable& table, std::string_view uri);

// The response to a call of bytes: the status tells an answer (200) from an
// error text (400). `holder`, made before the call, takes the answer's text,
// so nothing is allocated here once an import has committed; without one,
// the answer is kNotEnoughMemory.
SchemeResponse bytes_response(bridge::BytesReply answer, std::unique_ptr<std::string> holder);

// A script message's reply: the file as a string of its own ({file: text}),
// any other answer as the envelope; an answer that runs out of memory on its
// way is the envelope that needs none.
ObjectRef<JSCValue> reply_value(JSCContext* context, bridge::BytesReply answer);

}  // namespace bm::shell
