/*
 * Starts a private D-Bus session daemon, connects clients to it and plays the StatusNotifier
 * watcher that tray items register with. The daemon's address, read from its standard output, is
 * what a watcher and its clients connect by. A registration arrives as a method call and is stored
 * in `items`, from which the property getter and item_address then work.
 */
#include "fake_status_watcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

namespace qz::testing {
namespace {

// Flag 4 asks the bus not to queue the caller, so a name already taken fails at once. Reply 1
// means the caller became primary owner; other codes and a failed call count as not owned.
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

ChildProcess start_daemon(int out) {
  return ChildProcess({.args = {"dbus-daemon", "--session", "--nofork", "--print-address=1"},
                       .env = test_environment({}),
                       .stdin_fd = kNullStream,
                       .stdout_fd = out,
                       .stderr_fd = kNullStream});
}

}  // namespace

PrivateSessionBus::PrivateSessionBus() {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return;
  daemon_ = start_daemon(out[1]);
  // While this process held the write end open, the pipe could not reach end of file after the
  // daemon exits.
  close(out[1]);
  address_ = read_until(out[0], std::chrono::seconds(10),
                        [](const std::string& t) { return t.find('\n') != std::string::npos; });
  close(out[0]);
  // A newline marks a complete address: "unix:path=/tmp/a\n" gives "unix:path=/tmp/a", while text
  // cut off before its newline gives an empty string.
  address_ = address_.find('\n') == std::string::npos ? std::string() : address_.substr(0, address_.find('\n'));
}

GDBusConnection* connect_bus(const std::string& address) {
  GError* error = nullptr;
  // The message-bus flag makes GIO say Hello to the daemon, which gives the connection its unique
  // name; calls to bus names need that.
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

FakeWatcher::FakeWatcher(const std::string& address) : bus_(connect_bus(address)) {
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
          // "&s" lends a pointer into `args`, so the text must be copied into the Item before the
          // call ends.
          g_variant_get(args, "(&s)", &item);
          self->items.push_back({sender, item});
        }
        // Both methods end here: a host's registration is answered but not recorded.
        g_dbus_method_invocation_return_value(invocation, nullptr);
      },
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
         gpointer data) -> GVariant* {
        auto* self = static_cast<FakeWatcher*>(data);
        const std::string name = property;
        if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (name == "ProtocolVersion") return g_variant_new_int32(0);
        // What remains is the item list, with sender and service joined: ":1.5" and "/Item" become
        // ":1.5/Item".
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
        for (const auto& [sender, item] : self->items) g_variant_builder_add(&list, "s", (sender + item).c_str());
        return g_variant_builder_end(&list);
      },
      nullptr,
      {}};
  // The object is registered before the name is requested, so whoever sees the name appear finds
  // the object there. The callbacks keep a raw `this`.
  g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", info_->interfaces[0], &vtable, this, nullptr,
                                    nullptr);
  owned_ = request_name(bus_, "org.kde.StatusNotifierWatcher");
}

FakeWatcher::~FakeWatcher() {
  // The name is given back while the connection still works, and the call waits for the bus to
  // answer before closing.
  GVariant* released = g_dbus_connection_call_sync(
      bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (released) g_variant_unref(released);
  g_dbus_connection_close_sync(bus_, nullptr, nullptr);
  g_object_unref(bus_);
  g_dbus_node_info_unref(info_);
}

// A leading slash marks an object path on the sender's connection: {":1.7", "/a/Item"} gives
// (":1.7", "/a/Item"). Otherwise the service is the bus name: {":1.7", "a.b"} gives ("a.b",
// "/StatusNotifierItem").
std::pair<std::string, std::string> item_address(const FakeWatcher::Item& item) {
  const bool by_path = !item.service.empty() && item.service.front() == '/';
  return {by_path ? item.sender : item.service, by_path ? item.service : "/StatusNotifierItem"};
}

}  // namespace qz::testing
