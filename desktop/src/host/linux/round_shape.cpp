/*
 * Cuts a square window to a disc while its screen has no compositor, and removes the cut when one
 * appears. The shape is applied once at the start and again at each change of compositing, from
 * the same stored measures.
 */
#include "host/linux/round_shape.h"

#include <cmath>

namespace qz::host {
namespace {

struct Disc {
  GtkWidget* window = nullptr;
  int edge = 0;
  int inset = 0;
};

// The pixels whose centres lie inside the disc, one run per row.
cairo_region_t* disc_region(int edge, int inset) {
  cairo_region_t* region = cairo_region_create();
  const double centre = edge / 2.0;
  // A row at or beyond the radius is skipped below, which also keeps the square root's argument
  // positive.
  const double radius = centre - inset;
  for (int row = 0; row < edge; ++row) {
    const double dy = row + 0.5 - centre;
    if (std::abs(dy) >= radius) continue;
    const double half = std::sqrt(radius * radius - dy * dy);
    // With edge 10 and inset 0, row 0 has dy = -4.5 and half = 2.18: left is ceil(2.32) = 3 and
    // right is floor(6.68) = 6, a run of 4 pixels.
    const int left = static_cast<int>(std::ceil(centre - half - 0.5));
    const int right = static_cast<int>(std::floor(centre + half - 0.5));
    const cairo_rectangle_int_t run{left, row, right - left + 1, 1};
    // A chord may fall between two pixel centres: centre 5 with half 0.3 gives left 5 and right 4,
    // so width 0.
    if (run.width > 0) cairo_region_union_rectangle(region, &run);
  }
  return region;
}

void apply(const Disc& disc) {
  if (gdk_screen_is_composited(gtk_widget_get_screen(disc.window))) {
    // A null region removes the shape set earlier.
    gtk_widget_shape_combine_region(disc.window, nullptr);
    return;
  }
  cairo_region_t* region = disc_region(disc.edge, disc.inset);
  gtk_widget_shape_combine_region(disc.window, region);
  cairo_region_destroy(region);
}

}  // namespace

void keep_round_without_compositor(GtkWidget* window, int edge, int inset) {
  auto* disc = new Disc{window, edge, inset};
  apply(*disc);
  // The connection owns `disc` and deletes it when it goes. It holds the plain window pointer, so
  // the window must stay valid as long as the connection lasts.
  g_signal_connect_data(gtk_widget_get_screen(window), "composited-changed",
                        G_CALLBACK(+[](GdkScreen*, gpointer data) { apply(*static_cast<Disc*>(data)); }), disc,
                        [](gpointer data, GClosure*) { delete static_cast<Disc*>(data); }, GConnectFlags{});
}

}  // namespace qz::host

