// The application's artwork: a teal clock face, its ring and two hands at
// about four o'clock on a dark navy square. Drawn from shapes so that every
// icon size comes from the same design; 32 x 32 is the default window icon.
#pragma once

#include <cstdint>
#include <vector>

namespace bm::icon_art {

// size x size RGBA, rows top to bottom, fully opaque.
std::vector<uint8_t> render(unsigned size);

}  // namespace bm::icon_art
