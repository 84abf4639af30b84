/*
 * Draws the clock icon by supersampling: render maps each output pixel onto the 32-unit design
 * square, shades a 4 x 4 grid of points inside it and averages them, so shape edges come out
 * smooth at any size. shade paints shapes in a fixed order, each later match overwriting the
 * colour, so the order of its tests sets which shape lies on top.
 */
#include "icon_art.h"

#include <algorithm>
#include <cmath>

namespace bm::icon_art {

namespace {

struct Rgb {
  double r, g, b;
};

constexpr Rgb kNavy{0x0b, 0x16, 0x2e};
constexpr Rgb kFace{0x0f, 0x3a, 0x44};
constexpr Rgb kTeal{0x2d, 0xd4, 0xbf};
constexpr Rgb kHand{0xcc, 0xfb, 0xf1};

// Distance from p to the segment a-b.
double segment_distance(double px, double py, double ax, double ay, double bx, double by) {
  const double vx = bx - ax, vy = by - ay;
  // t is where p projects onto the line through a and b; clamping it to 0..1 keeps the nearest
  // point on the segment, so the hands end in round caps.
  double t = ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy);
  t = std::clamp(t, 0.0, 1.0);
  const double dx = px - (ax + t * vx), dy = py - (ay + t * vy);
  return std::sqrt(dx * dx + dy * dy);
}

// The colour at a point of the 32-unit design square.
Rgb shade(double x, double y) {
  constexpr double cx = 16, cy = 16;
  const double r = std::hypot(x - cx, y - cy);
  Rgb c = kNavy;
  if (r <= 12.0) c = kFace;
  // Between radius 11 and 12 both tests match, and the ring, tested later, wins: r = 11.5 is teal.
  if (r > 11.0 && r <= 13.5) c = kTeal;  // the ring
  // Hour hand towards four o'clock (120 degrees from twelve), minute hand to twelve.
  const double hour = 120.0 * 3.14159265358979323846 / 180.0;
  // Image y grows downwards, hence cy minus the cosine: at 120 degrees the tip is about (21.63,
  // 19.25), right of and below the centre.
  const double hx = cx + 6.5 * std::sin(hour), hy = cy - 6.5 * std::cos(hour);
  if (segment_distance(x, y, cx, cy, hx, hy) <= 1.25) c = kHand;
  if (segment_distance(x, y, cx, cy, cx, cy - 9.0) <= 0.9) c = kTeal;
  // The hub comes last so it covers where both hands meet.
  if (r <= 1.6) c = kHand;
  return c;
}

}  // namespace

std::vector<uint8_t> render(unsigned size) {
  constexpr int kSamples = 4;  // per axis, for smooth edges
  std::vector<uint8_t> rgba(std::size_t{size} * size * 4);
  // Design units per pixel: for size 16 a unit is 2, and the first sample of pixel 0 lands at
  // 0.25. A size of 0 returns an empty vector.
  const double unit = 32.0 / size;
  for (unsigned py = 0; py < size; ++py) {
    for (unsigned px = 0; px < size; ++px) {
      double r = 0, g = 0, b = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const Rgb c = shade((px + (sx + 0.5) / kSamples) * unit, (py + (sy + 0.5) / kSamples) * unit);
          r += c.r;
          g += c.g;
          b += c.b;
        }
      }
      constexpr double n = kSamples * kSamples;
      uint8_t* out = &rgba[(std::size_t{py} * size + px) * 4];
      out[0] = static_cast<uint8_t>(std::lround(r / n));
      out[1] = static_cast<uint8_t>(std::lround(g / n));
      out[2] = static_cast<uint8_t>(std::lround(b / n));
      out[3] = 255;
    }
  }
  return rgba;
}

}  // namespace bm::icon_art
