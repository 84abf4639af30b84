/*
 * Looks assets up in a table laid out by a perfect hash and inflates their Brotli streams. find
 * evaluates the same phf functions that placed each path, then checks the slot's stored path.
 * decode_stream turns the stream an entry names into its bytes, 4096 at a time, and refuses a
 * stream that is corrupt, cut short or followed by extra bytes.
 */
#include "assets/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

#include "assets/phf.h"

namespace bm::assets {

const AssetEntry* AssetTable::find(std::string_view path) const {
  // Returning here keeps the two modulus operations below from dividing by zero on an empty table.
  if (slot_count == 0 || bucket_count == 0) return nullptr;
  const phf::Parts parts = phf::split(phf::hash(path, hash_key));
  // g picks the bucket, and its pair moves f1 and f2 to a slot. For example, f1=10, f2=3, d1=2 and
  // d2=5 over 7 slots gives (10+2*3+5)%7 = 0.
  const DisplacementPair& d = displacements[parts.g % bucket_count];
  const AssetEntry& e = slots[phf::slot(parts, d.d1, d.d2, slot_count)];
  // Every string hashes to some slot, so only an equal stored path proves a hit. A slot whose path
  // is empty never matches, not even an empty query.
  if (e.path.empty() || e.path != path) return nullptr;
  return &e;
}

std::size_t AssetTable::compressed_bytes() const {
  std::size_t n = 0;
  for (std::size_t i = 0; i < stream_count; ++i) n += streams[i].size;
  return n;
}

std::size_t AssetTable::original_bytes() const {
  std::size_t n = 0;
  for (std::size_t i = 0; i < slot_count; ++i) n += slots[i].size;
  return n;
}

Result<std::string> decode_stream(const AssetStream& stream, std::size_t decoded_size) {
  constexpr std::size_t kChunk = 4096;
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return Error{"cannot create a Brotli decoder"};

  std::string out;
  // Only a size hint: the stream alone decides what comes out.
  out.reserve(decoded_size != 0 ? decoded_size : stream.size);
  uint8_t in_buf[kChunk];
  uint8_t out_buf[kChunk];
  std::size_t offset = 0;
  std::size_t avail_in = 0;
  const uint8_t* next_in = in_buf;
  for (;;) {
    // The input buffer is refilled only after the decoder has taken all of it.
    if (avail_in == 0 && offset < stream.size) {
      avail_in = std::min(kChunk, stream.size - offset);
      std::copy(stream.data + offset, stream.data + offset + avail_in, in_buf);
      offset += avail_in;
      next_in = in_buf;
    }
    std::size_t avail_out = kChunk;
    uint8_t* next_out = out_buf;
    const BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // This round's output is kept before the result is judged, so the final call's bytes are not
    // lost.
    out.append(reinterpret_cast<const char*>(out_buf), kChunk - avail_out);
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream make it no stream of ours.
        if (avail_in != 0 || offset != stream.size) return Error{"bytes after the end of the Brotli stream"};
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // The next loop pass hands the decoder a fresh output buffer.
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // The decoder wants more input, but the whole stream has already been handed over, so the
        // stream ended early.
        if (offset >= stream.size) return Error{"truncated Brotli stream"};
        break;
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return Error{"invalid Brotli stream"};
    }
  }
}

}  // namespace bm::assets
