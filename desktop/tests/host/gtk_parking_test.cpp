// The three windows of the GTK host under openbox, parked and shown again and again: every park
// lands at (-30000, -30000) and every show on the screen, as the X server reports them once the
// window manager has answered everything it was sent.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "host/geometry.h"
#include "host/desktop_host.h"
#include "host/memo_window.h"
#include "host/placement.h"
#include "host/window_commands.h"
#include "host/window_specs.h"
#include "support/running_server.h"
#include "windowed_program.h"
#include "x_session.h"

namespace qz::host {
namespace {

using testing::XWindowInfo;

constexpr int kCornerX = 1920 - 452 - 24;
constexpr int kCornerY = 24;
// The avatar's centre in the main page, as the page reports it to `shrink` and `place`.
constexpr double kAvatarX = 26;
constexpr double kAvatarY = 24;

struct Seen {
  std::optional<XWindowInfo> main, bubble, memo;
};

std::string describe(const std::optional<XWindowInfo>& w) {
  if (!w) return "missing";
  return std::to_string(w->width) + "x" + std::to_string(w->height) + "+" + std::to_string(w->x) + "+" +
         std::to_string(w->y) + (w->mapped ? " mapped" : " unmapped") + (w->override_redirect ? " override" : "");
}

bool parked(const std::optional<XWindowInfo>& w) {
  return w && w->mapped && w->override_redirect && w->x == -30000 && w->y == -30000;
}

// Mapped at (x, y); in the window manager's care unless `unmanaged`.
bool shown_at(const std::optional<XWindowInfo>& w, int x, int y, bool unmanaged = false) {
  return w && w->mapped && w->override_redirect == unmanaged && w->x == x && w->y == y;
}

class GtkParkingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    x = new testing::XSession();
    for (const auto& [name, value] : x->env()) setenv(name.c_str(), value.c_str(), 1);
    dir = new testing::TempDir();
    HostOptions options;
    options.web_data_dir = dir->path() / "webview";
    options.on_close = [](Host&, const std::string&) { return true; };
    auto made = make_host(std::move(options));
    ASSERT_TRUE(made) << made.error().message;
    host = made->release();

    // The program's windows and start-up placement, on blank pages.
    auto blank = [](WindowSpec spec) {
      spec.url = "about:blank";
      return spec;
    };
    ASSERT_TRUE(host->create_window(blank(main_window_spec(""))));
    move_main_to_corner(*host, monitor_work_area(*host, kMain, std::nullopt), scale_or_one(*host, kMain));
    host->show(kMain);
    ASSERT_TRUE(host->create_window(blank(bubble_window_spec(""))));
    style_bubble_window(*host);
    ASSERT_TRUE(host->create_window(memo_window_spec("about:blank")));
    park_window(*host, kMemo);
    host->show(kMemo);
  }

  static Seen look() {
    Seen seen;
    for (const auto& w : testing::find_windows(x->display(), "Zumbrix5 AI")) {
      if (w.width == 452) seen.main = w;
      if (w.width == 56) seen.bubble = w;
    }
    for (const auto& w : testing::find_windows(x->display(), "Памятка · Zumbrix5 AI")) seen.memo = w;
    return seen;
  }

  static void turn_loop() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }

  // Turns the event loop until `holds`, then checks it again once the window manager has
  // answered everything sent so far: its late answers are what undid parks.
  static bool settles(const std::function<bool(const Seen&)>& holds) {
    const bool reached = testing::eventually(30, [&] {
      turn_loop();
      return holds(look());
    });
    if (!reached || !testing::sync_window_manager(x->display())) return false;
    turn_loop();
    return holds(look());
  }

  static void command(const std::string& name, const Json& args) {
    invoke_handler(CommandCall{name, args, std::string(kMain), host, [](Result<Json>) {}});
  }

  static inline testing::XSession* x = nullptr;
  static inline testing::TempDir* dir = nullptr;
  static inline Host* host = nullptr;
};

TEST_F(GtkParkingTest, MemoParksAndComesBackFiftyTimes) {
  ASSERT_TRUE(settles([](const Seen& s) { return shown_at(s.main, kCornerX, kCornerY) && parked(s.memo); }))
      << describe(look().main) << " / " << describe(look().memo);
  // Beside the main window: 12 px to its left, top edges aligned.
  const int memo_x = kCornerX - 720 - 12;
  for (int round = 0; round < 50; ++round) {
    toggle_memo_window(*host);
    ASSERT_TRUE(settles([&](const Seen& s) { return shown_at(s.memo, memo_x, kCornerY); }))
        << "show " << round << ": " << describe(look().memo);
    EXPECT_EQ(window_rect(*host, kMemo).x, memo_x);
    toggle_memo_window(*host);
    ASSERT_TRUE(settles([](const Seen& s) { return parked(s.memo); }))
        << "park " << round << ": " << describe(look().memo);
    EXPECT_TRUE(is_parked_x(window_rect(*host, kMemo).x));
    EXPECT_TRUE(host->is_visible(kMemo).value_or(false));
  }
}

TEST_F(GtkParkingTest, MainCollapsesIntoTheBubbleAndComesBackFiftyTimes) {
  ASSERT_TRUE(settles([](const Seen& s) { return shown_at(s.main, kCornerX, kCornerY) && parked(s.bubble); }))
      << describe(look().main) << " / " << describe(look().bubble);
  // The bubble's centre on the avatar's centre.
  const int bubble_x = kCornerX + static_cast<int>(kAvatarX) - 28;
  const int bubble_y = kCornerY + static_cast<int>(kAvatarY) - 28;
  const Json avatar{{"cx", kAvatarX}, {"cy", kAvatarY}};
  for (int round = 0; round < 50; ++round) {
    command("shrink", avatar);
    ASSERT_TRUE(settles([&](const Seen& s) { return parked(s.main) && shown_at(s.bubble, bubble_x, bubble_y, true); }))
        << "collapse " << round << ": " << describe(look().main) << " / " << describe(look().bubble);
    EXPECT_TRUE(host->is_visible(kMain).value_or(false));
    command("place", avatar);
    ASSERT_TRUE(settles([](const Seen& s) { return shown_at(s.main, kCornerX, kCornerY) && parked(s.bubble); }))
        << "expand " << round << ": " << describe(look().main) << " / " << describe(look().bubble);
  }
}

}  // namespace
}  // namespace qz::host
