/*
 * Checks fit_window_sizes, which shrinks a configured window size and minimum to a monitor's room,
 * and keep_within, which moves a frame into a work area.
 */
#include <gtest/gtest.h>

#include "app/windows.h"

namespace bm {
namespace {

struct SizeCase {
  const char* what;
  int room_width, room_height;
  WindowSizes fit;
};

TEST(WindowFit, SizesStayWithinTheRoomAndAsConfiguredWhereItAllows) {
  const WindowSizes main{1280, 800, 900, 600};
  // Each dimension shrinks to the room independently and the minimum never exceeds the room: at
  // 800x576 the 900x600 minimum drops to 800x576; a 0x0 room leaves everything as configured.
  const SizeCase cases[] = {
      {"a large screen", 1920, 1050, {1280, 800, 900, 600}},
      {"just the room", 1280, 800, {1280, 800, 900, 600}},
      {"800x600 less a title bar", 800, 576, {800, 576, 800, 576}},
      {"800x500 (1600x1000 at twice the scale)", 800, 500, {800, 500, 800, 500}},
      {"narrow only", 1000, 1000, {1000, 800, 900, 600}},
      {"short only", 1600, 700, {1280, 700, 900, 600}},
      {"no monitor known", 0, 0, {1280, 800, 900, 600}},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const WindowSizes fit = fit_window_sizes(main, c.room_width, c.room_height);
    EXPECT_EQ(fit.width, c.fit.width);
    EXPECT_EQ(fit.height, c.fit.height);
    EXPECT_EQ(fit.min_width, c.fit.min_width);
    EXPECT_EQ(fit.min_height, c.fit.min_height);
  }
}

TEST(WindowFit, NoMinimumStaysNone) {
  // A zero minimum stays zero while the size shrinks to 200x100.
  const WindowSizes fit = fit_window_sizes(WindowSizes{380, 300, 0, 0}, 200, 100);
  EXPECT_EQ(fit.width, 200);
  EXPECT_EQ(fit.height, 100);
  EXPECT_EQ(fit.min_width, 0);
  EXPECT_EQ(fit.min_height, 0);
}

struct PlaceCase {
  const char* what;
  Area frame;
  Area placed;
};

TEST(WindowFit, TheFrameMovesIntoTheWorkAreaOnlyAsFarAsItMust) {
  const Area work{0, 24, 800, 576};  // a panel above
  // Frames move the least distance into the area; along a side where a frame is larger than the
  // area it starts at the area's edge, so the 800x600 frame at y 24 stays though it ends at 624,
  // past the bottom at 600.
  const PlaceCase cases[] = {
      {"inside", {10, 40, 400, 300}, {10, 40, 400, 300}},
      {"past the bottom", {0, 24, 800, 600}, {0, 24, 800, 600}},
      {"below the bottom edge", {100, 400, 400, 300}, {100, 300, 400, 300}},
      {"above, under the panel", {100, 0, 400, 300}, {100, 24, 400, 300}},
      {"left and right", {-50, 30, 400, 300}, {0, 30, 400, 300}},
      {"past the right edge", {700, 30, 400, 300}, {400, 30, 400, 300}},
      {"larger than the area: its title bar in view", {-240, -100, 1280, 830}, {0, 24, 1280, 830}},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Area placed = keep_within(c.frame, work);
    EXPECT_EQ(placed.x, c.placed.x);
    EXPECT_EQ(placed.y, c.placed.y);
    EXPECT_EQ(placed.width, c.placed.width);
    EXPECT_EQ(placed.height, c.placed.height);
  }
  // An empty work area leaves the frame where it was.
  const Area unknown = keep_within(Area{-50, -50, 400, 300}, Area{});
  EXPECT_EQ(unknown.x, -50);
  EXPECT_EQ(unknown.y, -50);
}

}  // namespace
}  // namespace bm
