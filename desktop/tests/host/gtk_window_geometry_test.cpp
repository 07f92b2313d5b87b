// Where the GTK host's windows start and how their client area sits inside the X window: the
// shadow margin while a compositing manager runs, none without one.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include "host/geometry.h"
#include "host/desktop_host.h"
#include "host/linux/window_shadow.h"
#include "host/window_specs.h"
#include "support/running_server.h"
#include "windowed_program.h"
#include "x_session.h"

namespace qz::host {
namespace {

constexpr unsigned long kRootColour = 0x3366cc;

void pump() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

std::unique_ptr<Host> gtk_host_on(const testing::XSession& x, const testing::TempDir& dir) {
  for (const auto& [name, value] : x.env()) setenv(name.c_str(), value.c_str(), 1);
  HostOptions options;
  options.web_data_dir = dir.path() / "webview";
  auto made = make_host(std::move(options));
  EXPECT_TRUE(made) << made.error().message;
  return made ? std::move(*made) : nullptr;
}

std::string describe(const std::string& display) {
  std::string text;
  for (const auto& w : testing::find_windows(display, "Zumbrix5 AI")) {
    text += std::to_string(w.width) + "x" + std::to_string(w.height) + "+" + std::to_string(w.x) + "+" +
            std::to_string(w.y) + (w.mapped ? " mapped\n" : " unmapped\n");
  }
  return text;
}

WindowSpec blank(WindowSpec spec) {
  spec.url = "about:blank";
  return spec;
}

struct Channels {
  int r, g, b;
};
Channels channels(unsigned long colour) {
  return {static_cast<int>(colour >> 16 & 0xff), static_cast<int>(colour >> 8 & 0xff),
          static_cast<int>(colour & 0xff)};
}

// Darker than the screen around it in every channel, yet not the black of an unpainted margin.
bool shadowed(unsigned long colour, unsigned long ground) {
  const Channels c = channels(colour), g = channels(ground);
  return c.r < g.r && c.g < g.g && c.b < g.b && c.b > g.b / 3;
}

TEST(GtkWindowGeometryTest, AWindowStartsOnThePrimaryMonitor) {
  // The screen's left half is on no monitor; the primary monitor is the right half.
  testing::XSession x(true, 3840, 1080);
  ASSERT_TRUE(testing::set_only_monitor(x.display(), 1920, 0, 1920, 1080));
  testing::TempDir dir;
  auto host = gtk_host_on(x, dir);
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(host->create_window(blank(main_window_spec(""))));
  // Not yet placed nor shown: the window already lies on the primary monitor, so that its
  // nearest monitor is that one.
  const Rect rect = window_rect(*host, kMain);
  EXPECT_GE(rect.x, 1920);
  EXPECT_LT(rect.x, 3840);
  EXPECT_EQ(monitor_work_area(*host, kMain, std::nullopt).x, 1920);
  // Shown as it is, it appears there.
  host->show(kMain);
  EXPECT_TRUE(testing::eventually(20, [&] {
    pump();
    for (const auto& w : testing::find_windows(x.display(), "Zumbrix5 AI")) {
      if (w.mapped && w.x >= 1920 && w.x < 3840) return true;
    }
    return false;
  })) << describe(x.display());
}

TEST(GtkWindowGeometryTest, TheShadowComesAndGoesWithTheCompositor) {
  testing::XSession x;
  testing::paint_root(x.display(), kRootColour);
  testing::TempDir dir;
  auto host = gtk_host_on(x, dir);
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(host->create_window(blank(main_window_spec(""))));
  move_window_outer(*host, kMain, 600, 300);
  host->show(kMain);

  const int m = kShadowMargin;
  // The X window of main once it holds the client area (600, 300, 452, 720) with `margin`
  // around it, the client area as the host reports it agreeing.
  auto settled = [&](int margin) {
    std::optional<testing::XWindowInfo> found;
    const bool placed = testing::eventually(30, [&] {
      pump();
      found.reset();
      for (const auto& w : testing::find_windows(x.display(), "Zumbrix5 AI")) {
        if (w.mapped && w.x == 600 - margin && w.y == 300 - margin && w.width == 452 + 2 * margin &&
            w.height == 720 + 2 * margin) {
          found = w;
        }
      }
      const Rect r = window_rect(*host, kMain);
      return found && r.x == 600 && r.y == 300 && r.width == 452 && r.height == 720;
    });
    return placed ? found : std::nullopt;
  };

  // No compositor: no margin, the screen right beside the window is untouched.
  ASSERT_TRUE(settled(0));
  ASSERT_TRUE(testing::eventually(10, [&] {
    pump();
    return testing::screen_pixel(x.display(), 600 + 452 + 1, 600) == kRootColour;
  }));

  // A compositor comes: the content stays put and the shadow lies around it (the compositor
  // paints its own screen background).
  ASSERT_TRUE(x.start_compositor());
  const auto framed = settled(m);
  ASSERT_TRUE(framed) << "no margin after the compositor came";
  std::optional<unsigned long> beside, below, far;
  EXPECT_TRUE(testing::eventually(10, [&] {
    pump();
    beside = testing::screen_pixel(x.display(), 600 + 452 + 1, 600);
    below = testing::screen_pixel(x.display(), 800, 300 + 720 + 2);
    far = testing::screen_pixel(x.display(), 600 + 452 + m + 2, 600);
    return beside && below && far && shadowed(*beside, *far) && shadowed(*below, *far);
  })) << std::hex << beside.value_or(0) << " " << below.value_or(0) << " " << far.value_or(0);
  // The shadow takes no clicks: they reach what lies below it.
  EXPECT_FALSE(testing::in_input_shape(x.display(), framed->id, m - 1, 400));
  EXPECT_TRUE(testing::in_input_shape(x.display(), framed->id, m, 400));
  EXPECT_TRUE(testing::in_input_shape(x.display(), framed->id, m + 451, m + 719));
  EXPECT_FALSE(testing::in_input_shape(x.display(), framed->id, m + 452, m + 719));

  // Sizes are the client area's, with or without the margin.
  host->set_size_logical(kMain, Size{500, 640});
  ASSERT_TRUE(testing::eventually(30, [&] {
    pump();
    const Rect r = window_rect(*host, kMain);
    return r.width == 500 && r.height == 640;
  }));
  host->set_size_logical(kMain, Size{452, 720});
  ASSERT_TRUE(settled(m));

  // The compositor goes: the margin goes too, the content still where it was.
  ASSERT_TRUE(x.stop_compositor());
  EXPECT_TRUE(settled(0)) << "margin left after the compositor went\n" << describe(x.display());
}

}  // namespace
}  // namespace qz::host
