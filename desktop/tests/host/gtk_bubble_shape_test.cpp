// The bubble window of the GTK host on a screen without a compositing manager: cut to the disc
// its page draws, so that around the disc the screen below shows instead of black corners.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "host/geometry.h"
#include "host/desktop_host.h"
#include "host/placement.h"
#include "host/window_specs.h"
#include "support/running_server.h"
#include "windowed_program.h"
#include "x_session.h"

namespace qz::host {
namespace {

constexpr unsigned long kRootColour = 0x3366cc;

TEST(GtkBubbleShapeTest, WithoutACompositorTheBubbleIsCutToItsDisc) {
  testing::XSession x;
  for (const auto& [name, value] : x.env()) setenv(name.c_str(), value.c_str(), 1);
  testing::TempDir dir;
  HostOptions options;
  options.web_data_dir = dir.path() / "webview";
  auto made = make_host(std::move(options));
  ASSERT_TRUE(made) << made.error().message;
  auto host = std::move(*made);
  ASSERT_FALSE(gdk_screen_is_composited(gdk_screen_get_default()));
  testing::paint_root(x.display(), kRootColour);

  WindowSpec spec = bubble_window_spec("");
  spec.url = "about:blank";
  ASSERT_TRUE(host->create_window(spec));
  style_bubble_window(*host);
  move_window_outer(*host, kBubble, 600, 400);
  std::optional<testing::XWindowInfo> bubble;
  ASSERT_TRUE(testing::eventually(30, [&] {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    for (const auto& w : testing::find_windows(x.display(), "Zumbrix5 AI")) {
      if (w.width == 56 && w.mapped && w.x == 600 && w.y == 400) bubble = w;
    }
    // Placed and cut: its top-left corner is no longer part of it.
    return bubble && !testing::in_bounding_shape(x.display(), bubble->id, 0, 0);
  }));

  // The page's disc: 3 px inside the 56 px square, so a radius of 25 around (28, 28).
  struct Case {
    int x, y;
    bool inside;
  } cases[] = {{28, 28, true}, {3, 28, true}, {52, 28, true}, {28, 3, true}, {28, 52, true},
               {2, 28, false}, {53, 28, false}, {0, 0, false}, {55, 55, false}, {9, 9, false}, {10, 10, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(testing::in_bounding_shape(x.display(), bubble->id, c.x, c.y), c.inside) << c.x << "," << c.y;
  }
  // Around the disc the screen shows what lies below the bubble.
  for (const auto& [cx, cy] : {std::pair{1, 1}, std::pair{54, 1}, std::pair{1, 54}, std::pair{54, 54}}) {
    EXPECT_EQ(testing::screen_pixel(x.display(), 600 + cx, 400 + cy), kRootColour) << cx << "," << cy;
  }
}

}  // namespace
}  // namespace qz::host
