// The tray on a private X server and a private session bus: which kind the session gets, and
// what a StatusNotifier host and an XEmbed panel see of it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fake_status_watcher.h"
#include "host/linux/gtk_tray.h"
#include "support/child_process.h"
#include "windowed_program.h"
#include "x_session.h"

namespace qz::host {
namespace {

using testing::ChildProcess;
using testing::connect_bus;
using testing::eventually;
using testing::FakeWatcher;
using testing::item_address;

void pump_once() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

bool pump(double seconds, const std::function<bool()>& until) {
  return eventually(seconds, [&] {
    pump_once();
    return until();
  });
}

// A call answered while the loop turns (the item answers from this process's loop).
GVariant* call(GDBusConnection* c, const std::string& name, const std::string& path, const char* interface,
               const char* method, GVariant* args) {
  struct Out {
    GVariant* reply = nullptr;
    bool done = false;
  } out;
  g_dbus_connection_call(
      c, name.c_str(), path.c_str(), interface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* o = static_cast<Out*>(data);
        o->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        o->done = true;
      },
      &out);
  pump(10, [&] { return out.done; });
  return out.reply;
}

TraySpec test_spec(std::vector<std::string>* chosen, std::vector<TrayEvent>* clicks = nullptr) {
  TraySpec spec;
  spec.tooltip = "Zumbrix5 AI";
  spec.menu = {{"open", "Открыть окно"}, {"", ""}, {"quit", "Выход"}};
  spec.on_menu = [chosen](std::string_view id) { chosen->emplace_back(id); };
  if (clicks) spec.on_event = [clicks](const TrayEvent& event) { clicks->push_back(event); };
  return spec;
}



class TrayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    x = new testing::XSession(false);
    for (const auto& [name, value] : x->env()) setenv(name.c_str(), value.c_str(), 1);
    bus = new testing::PrivateSessionBus();
    address = bus->address();
    ASSERT_FALSE(address.empty()) << "dbus-daemon did not start";
    // The process's own session bus (the tray's) is the private one.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  static void TearDownTestSuite() {
    delete bus;
    delete x;
  }

  static inline testing::XSession* x = nullptr;
  static inline testing::PrivateSessionBus* bus = nullptr;
  static inline std::string address;
};

TEST_F(TrayTest, TheStatusNotifierItemIsChosenWhileAWatcherOwnsItsName) {
  EXPECT_EQ(tray_kind_for(nullptr), TrayKind::status_icon);
  GDBusConnection* probe = connect_bus(address);
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(tray_kind_for(probe), TrayKind::status_icon);
  EXPECT_EQ(session_tray_kind(), TrayKind::status_icon);
  {
    FakeWatcher watcher(address);
    ASSERT_TRUE(watcher.owned());
    EXPECT_EQ(tray_kind_for(probe), TrayKind::status_notifier);
    EXPECT_EQ(session_tray_kind(), TrayKind::status_notifier);
  }
  EXPECT_TRUE(eventually(5, [&] { return tray_kind_for(probe) == TrayKind::status_icon; }))
      << "the name goes with the watcher";
  g_object_unref(probe);
}

TEST_F(TrayTest, TheStatusNotifierItemRegistersWithTheHostAndServesItsMenu) {
  FakeWatcher watcher(address);
  ASSERT_TRUE(watcher.owned());
  std::vector<std::string> chosen;
  std::vector<TrayEvent> clicks;
  auto tray = make_gtk_tray(test_spec(&chosen, &clicks), session_tray_kind());
  ASSERT_TRUE(tray) << tray.error().message;
  ASSERT_EQ((*tray)->kind(), TrayKind::status_notifier);
  ASSERT_TRUE(pump(20, [&] { return !watcher.items.empty(); })) << "no item registered";
  ASSERT_TRUE(pump(15, [&] { return (*tray)->shown(); })) << "the item does not count itself shown";

  const auto [name, path] = item_address(watcher.items.back());
  GVariant* props = call(watcher.bus(), name, path, "org.freedesktop.DBus.Properties", "GetAll",
                         g_variant_new("(s)", "org.kde.StatusNotifierItem"));
  ASSERT_NE(props, nullptr);
  GVariant* dict = g_variant_get_child_value(props, 0);
  auto text = [&](const char* key) {
    const gchar* value = nullptr;
    return g_variant_lookup(dict, key, "&s", &value) ? std::string(value) : std::string();
  };
  EXPECT_EQ(text("Title"), "Zumbrix5 AI");
  EXPECT_EQ(text("Status"), "Active");
  // The tooltip: no icon of its own, the title, no description.
  GVariant* tooltip = g_variant_lookup_value(dict, "ToolTip", G_VARIANT_TYPE("(sa(iiay)ss)"));
  ASSERT_NE(tooltip, nullptr) << "no tooltip";
  const gchar* tip_title = nullptr;
  const gchar* tip_text = nullptr;
  g_variant_get(tooltip, "(&s@a(iiay)&s&s)", nullptr, nullptr, &tip_title, &tip_text);
  EXPECT_EQ(std::string(tip_title), "Zumbrix5 AI");
  EXPECT_EQ(std::string(tip_text), "");
  g_variant_unref(tooltip);
  // A left click is the item's activation, not its menu.
  gboolean is_menu = TRUE;
  EXPECT_TRUE(g_variant_lookup(dict, "ItemIsMenu", "b", &is_menu));
  EXPECT_FALSE(is_menu);
  // The picture also comes as ARGB pixels, for panels that read no theme folder: 64 x 64, the
  // first byte of each pixel its alpha.
  GVariant* pixmaps = g_variant_lookup_value(dict, "IconPixmap", G_VARIANT_TYPE("a(iiay)"));
  ASSERT_NE(pixmaps, nullptr);
  ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
  gint32 width = 0, height = 0;
  GVariant* argb = nullptr;
  g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &argb);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 64);
  EXPECT_EQ(g_variant_n_children(argb), 64u * 64u * 4u);
  g_variant_unref(argb);
  g_variant_unref(pixmaps);
  // The panel finds the picture through the theme path: the embedded PNG.
  const std::filesystem::path picture = std::filesystem::path(text("IconThemePath")) / (text("IconName") + ".png");
  std::ifstream png(picture, std::ios::binary);
  char signature[8] = {};
  png.read(signature, 8);
  EXPECT_EQ(std::string(signature + 1, 3), "PNG") << picture;
  const gchar* menu_path = nullptr;
  ASSERT_TRUE(g_variant_lookup(dict, "Menu", "&o", &menu_path));
  const std::string menu = menu_path;
  g_variant_unref(dict);
  g_variant_unref(props);

  // The menu as the host reads it: the items in order, the separator, and a click that reaches the handler.
  GVariant* layout = call(watcher.bus(), name, menu, "com.canonical.dbusmenu", "GetLayout",
                          g_variant_new("(iias)", 0, -1, nullptr));
  ASSERT_NE(layout, nullptr);
  GVariant* root = g_variant_get_child_value(layout, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  std::vector<std::string> shown;
  int quit_id = -1;
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* child_props = nullptr;
    g_variant_get_child(child, 0, "i", &id);
    child_props = g_variant_get_child_value(child, 1);
    const gchar* label = nullptr;
    const gchar* type = nullptr;
    gboolean visible = TRUE;
    g_variant_lookup(child_props, "visible", "b", &visible);
    if (visible) {
      if (g_variant_lookup(child_props, "type", "&s", &type) && std::string(type) == "separator") {
        shown.emplace_back("-");
      } else if (g_variant_lookup(child_props, "label", "&s", &label)) {
        shown.emplace_back(label);
        if (std::string(label) == "Выход") quit_id = id;
      }
    }
    g_variant_unref(child_props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(layout);
  EXPECT_EQ(shown, (std::vector<std::string>{"Открыть окно", "-", "Выход"}));
  ASSERT_GE(quit_id, 0);
  GVariant* clicked = call(watcher.bus(), name, menu, "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", quit_id, "clicked", g_variant_new_int32(0), 0u));
  if (clicked) g_variant_unref(clicked);
  EXPECT_TRUE(pump(5, [&] { return !chosen.empty(); }));
  EXPECT_EQ(chosen, std::vector<std::string>{"quit"});

  // The panel's left click: one click of the left button, reported as released.
  GVariant* activated = call(watcher.bus(), name, path, "org.kde.StatusNotifierItem", "Activate",
                             g_variant_new("(ii)", 10, 20));
  ASSERT_NE(activated, nullptr) << "no Activate method";
  g_variant_unref(activated);
  ASSERT_TRUE(pump(5, [&] { return !clicks.empty(); }));
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].kind, TrayEvent::Kind::click);
  EXPECT_EQ(clicks[0].button, TrayEvent::Button::left);
  EXPECT_TRUE(clicks[0].released);
  EXPECT_EQ(chosen.size(), 1u) << "activation opens no menu item";
  tray->reset();
  pump_once();
}

TEST_F(TrayTest, TheStatusNotifierItemRegistersWithEachWatcherThatAppears) {
  // Built before the panel runs, and the panel started again later: the item is shown by each.
  std::vector<std::string> chosen;
  auto tray = make_gtk_tray(test_spec(&chosen), TrayKind::status_notifier);
  ASSERT_TRUE(tray) << tray.error().message;
  pump_once();
  EXPECT_FALSE((*tray)->shown());
  for (int start = 0; start < 2; ++start) {
    FakeWatcher watcher(address);
    ASSERT_TRUE(watcher.owned());
    EXPECT_TRUE(pump(20, [&] { return !watcher.items.empty() && (*tray)->shown(); })) << "start " << start;
    watcher.items.clear();
  }
  EXPECT_TRUE(pump(10, [&] { return !(*tray)->shown(); })) << "no watcher, not shown";
  tray->reset();
  pump_once();
}

TEST_F(TrayTest, WithoutAWatcherTheStatusIconSitsInTheXEmbedPanel) {
  ASSERT_EQ(session_tray_kind(), TrayKind::status_icon);
  std::vector<std::string> chosen;
  auto tray = make_gtk_tray(test_spec(&chosen), TrayKind::status_icon);
  ASSERT_TRUE(tray) << tray.error().message;
  EXPECT_EQ((*tray)->kind(), TrayKind::status_icon);
  ChildProcess panel({.args = {"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "64",
                               "--height", "32"},
                      .env = testing::test_environment({{"DISPLAY", x->display()}, {"HOME", x->home().string()}}),
                      .stdin_fd = testing::kNullStream,
                      .stdout_fd = testing::kNullStream,
                      .stderr_fd = testing::kNullStream});
  EXPECT_TRUE(pump(15, [&] { return (*tray)->shown(); })) << "the panel embeds the icon";
  tray->reset();
  pump_once();
}

}  // namespace
}  // namespace qz::host
