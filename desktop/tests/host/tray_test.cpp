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

#include "host/linux/gtk_tray.h"
#include "support/child_process.h"
#include "windowed_program.h"
#include "x_session.h"

namespace qz::host {
namespace {

using testing::ChildProcess;
using testing::eventually;

void pump_once() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

bool pump(double seconds, const std::function<bool()>& until) {
  return eventually(seconds, [&] {
    pump_once();
    return until();
  });
}

GDBusConnection* connect(const std::string& address) {
  GError* error = nullptr;
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (c == nullptr) {
    ADD_FAILURE() << "bus: " << (error ? error->message : "?");
    if (error) g_error_free(error);
  }
  return c;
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

bool request_name(GDBusConnection* c, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (reply == nullptr) return false;
  guint32 code = 0;
  g_variant_get(reply, "(u)", &code);
  g_variant_unref(reply);
  return code == 1;
}

// A StatusNotifier host's watcher: owns the name and records the items that register.
class FakeWatcher {
 public:
  explicit FakeWatcher(const std::string& address) : bus_(connect(address)) {
    static const char* xml =
        "<node><interface name='org.kde.StatusNotifierWatcher'>"
        "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
        "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
        "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
        "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
        "<property name='ProtocolVersion' type='i' access='read'/>"
        "</interface></node>";
    info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method, GVariant* args,
           GDBusMethodInvocation* invocation, gpointer data) {
          auto* self = static_cast<FakeWatcher*>(data);
          if (std::string(method) == "RegisterStatusNotifierItem") {
            const gchar* item = nullptr;
            g_variant_get(args, "(&s)", &item);
            self->items.push_back({sender, item});
          }
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
           gpointer data) -> GVariant* {
          auto* self = static_cast<FakeWatcher*>(data);
          const std::string name = property;
          if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
          if (name == "ProtocolVersion") return g_variant_new_int32(0);
          GVariantBuilder list;
          g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
          for (const auto& [sender, item] : self->items) g_variant_builder_add(&list, "s", (sender + item).c_str());
          return g_variant_builder_end(&list);
        },
        nullptr,
        {}};
    g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", info_->interfaces[0], &vtable, this, nullptr,
                                      nullptr);
    owned_ = request_name(bus_, "org.kde.StatusNotifierWatcher");
  }
  ~FakeWatcher() {
    GVariant* released = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (released) g_variant_unref(released);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    g_dbus_node_info_unref(info_);
  }

  bool owned() const { return owned_; }
  GDBusConnection* bus() const { return bus_; }

  struct Item {
    std::string sender;
    std::string service;  // an object path or a bus name
  };
  std::vector<Item> items;

 private:
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  bool owned_ = false;
};

TraySpec test_spec(std::vector<std::string>* chosen) {
  TraySpec spec;
  spec.tooltip = "Zumbrix5 AI";
  spec.menu = {{"open", "Открыть окно"}, {"", ""}, {"quit", "Выход"}};
  spec.on_menu = [chosen](std::string_view id) { chosen->emplace_back(id); };
  return spec;
}

class TrayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    x = new testing::XSession(false);
    for (const auto& [name, value] : x->env()) setenv(name.c_str(), value.c_str(), 1);
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    bus = new ChildProcess({.args = {"dbus-daemon", "--session", "--nofork", "--print-address=1"},
                            .env = testing::test_environment({}),
                            .stdin_fd = testing::kNullStream,
                            .stdout_fd = out[1],
                            .stderr_fd = testing::kNullStream});
    close(out[1]);
    address = testing::read_until(out[0], std::chrono::seconds(10),
                                  [](const std::string& t) { return t.find('\n') != std::string::npos; });
    close(out[0]);
    ASSERT_NE(address.find('\n'), std::string::npos) << "dbus-daemon did not start";
    address.resize(address.find('\n'));
    // The process's own session bus (the tray's and the indicator's) is the private one.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  static void TearDownTestSuite() {
    delete bus;
    delete x;
  }

  static inline testing::XSession* x = nullptr;
  static inline ChildProcess* bus = nullptr;
  static inline std::string address;
};

TEST_F(TrayTest, TheIndicatorIsChosenWhileAWatcherOwnsItsName) {
  EXPECT_EQ(tray_kind_for(nullptr), TrayKind::status_icon);
  GDBusConnection* probe = connect(address);
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(tray_kind_for(probe), TrayKind::status_icon);
  EXPECT_EQ(session_tray_kind(), TrayKind::status_icon);
  {
    FakeWatcher watcher(address);
    ASSERT_TRUE(watcher.owned());
    EXPECT_EQ(tray_kind_for(probe), TrayKind::indicator);
    EXPECT_EQ(session_tray_kind(), TrayKind::indicator);
  }
  EXPECT_TRUE(eventually(5, [&] { return tray_kind_for(probe) == TrayKind::status_icon; }))
      << "the name goes with the watcher";
  g_object_unref(probe);
}

TEST_F(TrayTest, TheIndicatorRegistersWithTheHostAndServesItsMenu) {
  FakeWatcher watcher(address);
  ASSERT_TRUE(watcher.owned());
  std::vector<std::string> chosen;
  auto tray = make_gtk_tray(test_spec(&chosen), session_tray_kind());
  ASSERT_TRUE(tray) << tray.error().message;
  ASSERT_EQ((*tray)->kind(), TrayKind::indicator);
  ASSERT_TRUE(pump(20, [&] { return !watcher.items.empty(); })) << "no item registered";
  ASSERT_TRUE(pump(15, [&] { return (*tray)->shown(); })) << "the item does not count itself shown";

  const auto& item = watcher.items.back();
  const bool by_path = !item.service.empty() && item.service.front() == '/';
  const std::string name = by_path ? item.sender : item.service;
  const std::string path = by_path ? item.service : "/StatusNotifierItem";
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
