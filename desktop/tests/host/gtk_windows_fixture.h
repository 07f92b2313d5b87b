#pragma once
// The program's three windows in the GTK host on a private X session with openbox, on blank
// pages, placed as at start; and the X server's view of them once the window manager has answered.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "host/desktop_host.h"
#include "host/geometry.h"
#include "host/memo_window.h"
#include "host/placement.h"
#include "host/window_commands.h"
#include "fake_command_services.h"
#include "host/window_specs.h"
#include "support/running_server.h"
#include "windowed_program.h"
#include "x_session.h"

namespace qz::host {

constexpr int kCornerX = 1920 - 452 - 24;
constexpr int kCornerY = 24;
// The avatar's centre in the main page, as the page reports it to `shrink` and `place`.
constexpr double kAvatarX = 26;
constexpr double kAvatarY = 24;

struct SeenWindows {
  std::optional<testing::XWindowInfo> main, bubble, memo;
};

inline std::string describe(const std::optional<testing::XWindowInfo>& w) {
  if (!w) return "missing";
  return std::to_string(w->width) + "x" + std::to_string(w->height) + "+" + std::to_string(w->x) + "+" +
         std::to_string(w->y) + (w->mapped ? " mapped" : " unmapped") + (w->override_redirect ? " override" : "");
}

inline bool parked(const std::optional<testing::XWindowInfo>& w) {
  return w && w->mapped && w->override_redirect && w->x == -30000 && w->y == -30000;
}

// Mapped at (x, y); in the window manager's care unless `unmanaged`.
inline bool shown_at(const std::optional<testing::XWindowInfo>& w, int x, int y, bool unmanaged = false) {
  return w && w->mapped && w->override_redirect == unmanaged && w->x == x && w->y == y;
}

class GtkWindowsFixture : public ::testing::Test {
 protected:
  // `manager_config`: openbox's configuration file, its defaults when empty.
  static void start(const std::string& manager_config) {
    x = new testing::XSession(true, 1920, 1080, manager_config);
    for (const auto& [name, value] : x->env()) setenv(name.c_str(), value.c_str(), 1);
    dir = new testing::TempDir();
    fakes = new testing::FakeCommandServices();
    HostOptions options;
    options.web_data_dir = dir->path() / "webview";
    options.on_close = [](Host&, const std::string&) { return true; };
    auto made = make_host(std::move(options));
    ASSERT_TRUE(made) << made.error().message;
    host = made->release();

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

  static SeenWindows look() {
    SeenWindows seen;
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
  static bool settles(const std::function<bool(const SeenWindows&)>& holds) {
    const bool reached = testing::eventually(30, [&] {
      turn_loop();
      return holds(look());
    });
    if (!reached || !testing::sync_window_manager(x->display())) return false;
    turn_loop();
    return holds(look());
  }

  static void command(const std::string& name, const Json& args) {
    invoke_handler(CommandCall{name, args, std::string(kMain), host, fakes->services, [](Result<Json>) {}});
  }

  static inline testing::XSession* x = nullptr;
  static inline testing::TempDir* dir = nullptr;
  static inline Host* host = nullptr;
  static inline testing::FakeCommandServices* fakes = nullptr;
};

}  // namespace qz::host
