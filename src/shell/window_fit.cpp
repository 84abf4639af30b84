/*
 * Sizes a new GTK window to the work area of the monitor it opens on, in two passes. Before the
 * window is shown, fit_to_screen picks the pointer's monitor (else the primary, else the first),
 * hands the wanted sizes and that work area to fit_window_sizes, and sets the default and minimum
 * sizes from the answer. It then leaves a heap-held Pending on a "map-event" handler. On the first
 * map, once the frame is known, fit_frame fits again with the frame taken off the room, shrinks
 * the window if needed and, with keep_in_view, moves it.
 */
#include "shell/window_fit.h"

#include <algorithm>

namespace bm::shell {

namespace {

Area area_of(const GdkRectangle& r) { return Area{r.x, r.y, r.width, r.height}; }

// The monitor a window opens on: the pointer's, as centring picks it, else the
// primary, else the first.
GdkMonitor* opening_monitor(GdkDisplay* display) {
  // A null display gives no monitor, and work_area then answers an empty Area.
  if (!display) return nullptr;
  if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
    if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      if (GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y)) return m;
    }
  }
  if (GdkMonitor* m = gdk_display_get_primary_monitor(display)) return m;
  return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

Area work_area(GdkMonitor* m) {
  // fit_frame reads the zero width of this default Area as nothing to fit.
  if (!m) return {};
  GdkRectangle work;
  gdk_monitor_get_workarea(m, &work);
  return area_of(work);
}

void set_minimum(GtkWindow* window, const WindowSizes& sizes) {
  // With both minimums zero the geometry hints are left alone.
  if (!sizes.min_width && !sizes.min_height) return;
  GdkGeometry hints{};
  hints.min_width = sizes.min_width;
  hints.min_height = sizes.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
}

// Holds the sizes as asked, not the fitted ones, because fit_frame redoes the fit with the frame's
// room taken off; `handler` is what on_first_map disconnects.
struct Pending {
  const ContextOwner* window_thread;
  WindowSizes wanted;
  bool keep_in_view = false;
  gulong handler = 0;
};

// The frame is known once the window is mapped: what it adds comes off the
// room, so that the whole window fits (maximised too), title bar included.
void fit_frame(GtkWindow* window, const Pending& p) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk_window) return;
  // The monitor the window actually landed on, which may differ from the one opening_monitor
  // guessed.
  GdkMonitor* m = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window);
  const Area work = work_area(m);
  if (work.width <= 0 || work.height <= 0) return;
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk_window, &frame);
  const int width = gdk_window_get_width(gdk_window);
  const int height = gdk_window_get_height(gdk_window);
  // Decorations only, never negative: frame extents 1000x740 around a 1000x700 window give
  // frame_height 40.
  const int frame_width = std::max(0, frame.width - width);
  const int frame_height = std::max(0, frame.height - height);

  // Example: a 1920x1040 work area with a 40-pixel title bar leaves 1920x1000; max(1, …) keeps the
  // room positive when the frame is larger than the work area.
  const WindowSizes fit =
      fit_window_sizes(p.wanted, std::max(1, work.width - frame_width), std::max(1, work.height - frame_height));
  set_minimum(window, fit);
  // Only shrinks: a window already smaller than the fit keeps its size.
  const int new_width = std::min(width, fit.width);
  const int new_height = std::min(height, fit.height);
  if (new_width != width || new_height != height) gtk_window_resize(window, new_width, new_height);
  if (!p.keep_in_view) return;
  const Area outer{frame.x, frame.y, new_width + frame_width, new_height + frame_height};
  const Area placed = keep_within(outer, work);
  // The position of a window is its frame's top-left corner.
  if (placed.x != outer.x || placed.y != outer.y) gtk_window_move(window, placed.x, placed.y);
}

gboolean on_first_map(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  p->window_thread->require("a window was mapped");
  fit_frame(GTK_WINDOW(widget), *p);
  g_signal_handler_disconnect(widget, p->handler);  // frees p
  // FALSE lets the other map-event handlers run too.
  return FALSE;
}

}  // namespace

void fit_to_screen(const ContextOwner& window_thread, GtkWindow* window, const WindowSizes& wanted,
                   bool keep_in_view) {
  const Area work = work_area(opening_monitor(gtk_widget_get_display(GTK_WIDGET(window))));
  const WindowSizes fit = fit_window_sizes(wanted, work.width, work.height);
  gtk_window_set_default_size(window, fit.width, fit.height);
  set_minimum(window, fit);

  // `window_thread` is kept by address, so it must outlive the window's first map.
  auto* p = new Pending{&window_thread, wanted, keep_in_view, 0};
  // The destroy notify deletes Pending however the connection ends, including when the window is
  // destroyed without ever being mapped.
  p->handler = g_signal_connect_data(
      window, "map-event", G_CALLBACK(on_first_map), p,
      [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags{});
}

}  // namespace bm::shell
