// The built program's tray under openbox, driven as a player drives it, for both kinds of tray: an
// XEmbed panel (the menu by a right click and the keys) and a StatusNotifier host (the menu and the
// click over the session bus). «Свернуть в значок» while already collapsed expands and collapses
// again at once; it leaves the windows collapsed where they were, every time, and a later left click
// on the icon brings the main window back where it was.
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_status_watcher.h"
#include "support/running_server.h"
#include "program_windows.h"
#include "windowed_program.h"
#include "x_keyboard.h"
#include "x_session.h"

namespace qz::testing {
namespace {

constexpr int kRuns = 20;

enum class Tray { xembed, status_notifier };

void pump() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

// Counts the times a window was moved to the parking place, from its structure events.
class ParkCounter {
 public:
  ParkCounter(const std::string& display, unsigned long window) : display_(XOpenDisplay(display.c_str())) {
    XSelectInput(display_, window, StructureNotifyMask);
    XSync(display_, False);
  }
  ~ParkCounter() { XCloseDisplay(display_); }
  int parks() {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == ConfigureNotify && event.xconfigure.x < -10000) ++parks_;
    }
    return parks_;
  }

 private:
  Display* display_;
  int parks_ = 0;
};

GVariant* call_item(GDBusConnection* bus, const std::string& name, const std::string& path, const char* interface,
                    const char* method, GVariant* args) {
  return g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), interface, method, args, nullptr,
                                     G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
}

// The object path of the item's menu; empty when it has none.
std::string menu_path_of(GDBusConnection* bus, const std::string& item_name, const std::string& item_path) {
  GVariant* menu = call_item(bus, item_name, item_path, "org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"));
  if (menu == nullptr) return {};
  GVariant* boxed = nullptr;
  g_variant_get(menu, "(v)", &boxed);
  std::string path = g_variant_get_string(boxed, nullptr);
  g_variant_unref(boxed);
  g_variant_unref(menu);
  return path;
}

// The id of the menu's entry with this label; -1 when there is none.
int menu_entry(GDBusConnection* bus, const std::string& item_name, const std::string& menu_path,
               const std::string& wanted) {
  GVariant* layout = call_item(bus, item_name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                               g_variant_new("(iias)", 0, -1, nullptr));
  if (layout == nullptr) return -1;
  int found = -1;
  GVariant* top = g_variant_get_child_value(layout, 1);
  GVariant* children = g_variant_get_child_value(top, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* child = g_variant_get_variant(g_variant_get_child_value(children, i));
    gint32 id = 0;
    GVariant* props = nullptr;
    g_variant_get(child, "(i@a{sv}@av)", &id, &props, nullptr);
    const gchar* label = nullptr;
    if (g_variant_lookup(props, "label", "&s", &label) && wanted == label) found = id;
    g_variant_unref(props);
    g_variant_unref(child);
  }
  g_variant_unref(children);
  g_variant_unref(top);
  g_variant_unref(layout);
  return found;
}

class WindowedTrayTest : public ::testing::TestWithParam<Tray> {
 protected:
  void SetUp() override {
    auto vars = program_env(x, data, root);
    if (GetParam() == Tray::status_notifier) {
      bus = std::make_unique<PrivateSessionBus>();
      ASSERT_FALSE(bus->address().empty()) << "dbus-daemon did not start";
      watcher = std::make_unique<FakeWatcher>(bus->address());
      ASSERT_TRUE(watcher->owned());
      for (auto& [name, value] : vars) {
        if (name == "DBUS_SESSION_BUS_ADDRESS") value = bus->address();
      }
    } else {
      panel = std::make_unique<ChildProcess>(ChildSpec{
          .args = {"trayer", "--edge", "bottom", "--align", "left", "--widthtype", "pixel", "--width", "64", "--height",
                   "32"},
          .env = test_environment({{"DISPLAY", x.display()}, {"HOME", x.home().string()}}),
          .stdin_fd = kNullStream,
          .stdout_fd = kNullStream,
          .stderr_fd = kNullStream});
    }
    program = std::make_unique<WindowedProgram>(std::vector<std::string>{}, vars);
    ASSERT_TRUE(program->wait_for_port().has_value());
    // Placed, its page drawn (it hears the events), and the icon in the panel.
    ASSERT_TRUE(settle(60, [&] {
      const Windows w = look(x);
      if (!window_on_screen(w.main) || !window_parked(w.bubble)) return false;
      const auto pixel = screen_pixel(x.display(), w.main->x + kAvatarX, w.main->y + kAvatarY);
      return pixel && *pixel != kMainBackground && *pixel != 0 && icon_shown();
    })) << describe(look(x));
    keyboard = std::make_unique<XKeyboard>(x.display());
    if (watcher) find_menu();
  }

  // Waits for the condition while this process's loop answers the bus.
  static bool settle(double seconds, const std::function<bool()>& condition) {
    return eventually(seconds, [&] {
      pump();
      return condition();
    });
  }

  bool icon_shown() { return watcher ? !watcher->items.empty() : embedded_client(x.display()).has_value(); }

  // The item's address and the id of «Свернуть в значок», as the host reads them.
  void find_menu() {
    std::tie(item_name, item_path) = item_address(watcher->items.back());
    menu_path = menu_path_of(watcher->bus(), item_name, item_path);
    ASSERT_FALSE(menu_path.empty());
    mini_id = menu_entry(watcher->bus(), item_name, menu_path, "Свернуть в значок");
    ASSERT_GE(mini_id, 0) << "no «Свернуть в значок» in the menu";
  }

  // «Свернуть в значок» from the tray's menu.
  void choose_mini() {
    if (watcher) {
      GVariant* done = call_item(watcher->bus(), item_name, menu_path, "com.canonical.dbusmenu", "Event",
                                 g_variant_new("(isvu)", mini_id, "clicked", g_variant_new_int32(0), 0u));
      ASSERT_NE(done, nullptr);
      g_variant_unref(done);
      return;
    }
    const auto icon = embedded_client(x.display());
    ASSERT_TRUE(icon);
    pointer_to(x.display(), icon->x + icon->width / 2, icon->y + icon->height / 2);
    pointer_button(x.display(), 3, true);
    pointer_button(x.display(), 3, false);
    ASSERT_TRUE(eventually(10, [&] { return popup_menu_shown(x.display()); })) << "the menu did not open";
    for (const char* key : {"DOWN", "DOWN", "RTRN"}) {
      keyboard->press(keyboard->code(key));
      keyboard->release(keyboard->code(key));
    }
  }

  // A left click on the icon.
  void click_icon() {
    if (watcher) {
      GVariant* done = call_item(watcher->bus(), item_name, item_path, "org.kde.StatusNotifierItem", "Activate",
                                 g_variant_new("(ii)", 0, 0));
      ASSERT_NE(done, nullptr) << "the item has no Activate";
      g_variant_unref(done);
      return;
    }
    const auto icon = embedded_client(x.display());
    ASSERT_TRUE(icon);
    pointer_to(x.display(), icon->x + icon->width / 2, icon->y + icon->height / 2);
    left_button(x.display(), true);
    left_button(x.display(), false);
  }

  XSession x;
  std::unique_ptr<PrivateSessionBus> bus;
  std::unique_ptr<FakeWatcher> watcher;
  std::unique_ptr<ChildProcess> panel;
  TempDir data;
  TempDir root;
  std::unique_ptr<WindowedProgram> program;
  std::unique_ptr<XKeyboard> keyboard;
  std::string item_name, item_path, menu_path;
  int mini_id = -1;
};

TEST_P(WindowedTrayTest, CollapsingFromTheTrayWhileCollapsedLeavesTheWindowsWhereTheyWere) {
  // Collapsed by the avatar: the page answers a click from its first drawing on, and the
  // program's events from a little later.
  const XWindowInfo open = *look(x).main;
  const auto bubble = collapse_from(x, open);
  ASSERT_TRUE(bubble) << describe(look(x));

  // Each time the window comes out over the bubble and goes back into it: the bubble is parked
  // once on the way, and the two end where they were.
  ParkCounter bubble_parks(x.display(), bubble->id);
  for (int run = 1; run <= kRuns; ++run) {
    const int parks = bubble_parks.parks();
    choose_mini();
    ASSERT_TRUE(settle(30, [&] { return bubble_parks.parks() > parks; })) << "run " << run << ": no expand";
    Windows w;
    ASSERT_TRUE(settle(30, [&] {
      w = look(x);
      return window_parked(w.main) && window_on_screen(w.bubble) && w.bubble->x == bubble->x &&
             w.bubble->y == bubble->y;
    })) << "run " << run << ": " << describe(w);
  }

  // A left click on the icon: the window comes back where it was, in the window manager's care.
  click_icon();
  Windows back;
  EXPECT_TRUE(settle(30, [&] {
    back = look(x);
    return window_parked(back.bubble) && back.main && back.main->mapped && back.main->x == open.x &&
           back.main->y == open.y && !back.main->override_redirect;
  })) << describe(back);
}

// The StatusNotifier item's picture is a file in the temporary folder, for panels that read it
// by name; the program takes it along at every exit.
TEST(WindowedTrayExitTest, NothingIsLeftInTheTemporaryFolderAfterEitherExit) {
  XSession x;
  TempDir tmp;
  const auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(tmp.path())) {
      names.push_back(e.path().lexically_relative(tmp.path()).string());
    }
    return names;
  };
  const std::string icon = std::string("zumbrix5-ai.png");
  for (const std::string way : {"«Выход»", "main closed"}) {
    SCOPED_TRACE(way);
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    FakeWatcher watcher(bus.address());
    ASSERT_TRUE(watcher.owned());
    TempDir data, root;
    auto vars = program_env(x, data, root);
    for (auto& [name, value] : vars) {
      if (name == "DBUS_SESSION_BUS_ADDRESS") value = bus.address();
    }
    vars.emplace_back("TMPDIR", tmp.path().string());
    WindowedProgram program({}, vars);
    ASSERT_TRUE(program.wait_for_port().has_value());
    ASSERT_TRUE(eventually(60, [&] {
      pump();
      const auto names = entries();
      const bool written = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
        return n.ends_with("/" + icon);
      });
      return !watcher.items.empty() && written && window_on_screen(look(x).main);
    })) << "the item did not register with its picture; " << describe(look(x));
    if (way == "«Выход»") {
      const auto [item_name, item_path] = item_address(watcher.items.back());
      const std::string menu_path = menu_path_of(watcher.bus(), item_name, item_path);
      const int quit = menu_entry(watcher.bus(), item_name, menu_path, "Выход");
      ASSERT_GE(quit, 0) << "no «Выход» in the menu";
      GVariant* done = call_item(watcher.bus(), item_name, menu_path, "com.canonical.dbusmenu", "Event",
                                 g_variant_new("(isvu)", quit, "clicked", g_variant_new_int32(0), 0u));
      ASSERT_NE(done, nullptr);
      g_variant_unref(done);
    } else {
      request_close(x.display(), look(x).main->id);
    }
    std::optional<int> status;
    ASSERT_TRUE(eventually(30, [&] {
      pump();
      status = program.wait_for_exit(0.1);
      return status.has_value();
    })) << "the program did not end";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(entries(), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Trays, WindowedTrayTest, ::testing::Values(Tray::xembed, Tray::status_notifier),
                         [](const ::testing::TestParamInfo<Tray>& info) {
                           return info.param == Tray::xembed ? "XEmbedPanel" : "StatusNotifierHost";
                         });

}  // namespace
}  // namespace qz::testing
