// The perfect-hash function shared by asset_gen (which searches the key and
// the displacements) and the asset table (which only evaluates it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace bm::assets::phf {

inline constexpr uint64_t mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

// One pass over the key: FNV-1a seeded by `key`, then a finishing mix.
inline constexpr uint64_t hash(std::string_view s, uint64_t key) {
  uint64_t h = 0xcbf29ce484222325ULL ^ mix(key);
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return mix(h);
}

// The three parts taken from one hash: the bucket and the two slot terms.
struct Parts {
  uint32_t g;
  uint32_t f1;
  uint32_t f2;
};

inline constexpr Parts split(uint64_t h) {
  return Parts{static_cast<uint32_t>(h >> 43), static_cast<uint32_t>((h >> 21) & 0x3fffff),
               static_cast<uint32_t>(h & 0x1fffff)};
}

// The slot of a key whose bucket carries the displacement pair (d1, d2).
inline constexpr std::size_t slot(const Parts& p, uint32_t d1, uint32_t d2, std::size_t slots) {
  return static_cast<std::size_t>((uint64_t{p.f1} + uint64_t{d1} * p.f2 + d2) % slots);
}

}  // namespace bm::assets::phf
