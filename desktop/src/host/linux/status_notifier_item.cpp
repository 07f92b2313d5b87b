/*
 * Publishes a tray icon on the session bus and turns the panel's calls into the callbacks of the
 * tray's spec. The factory writes the picture to a temporary folder, converts it to a pixmap and
 * starts the item, which exports its object and menu, then asks for a bus name and watches for the
 * panel's watcher. Name and watcher may turn up in either order, and registration is sent once
 * both are there. From then on GDBus calls back with the item's plain pointer, so the destructor
 * has to detach everything before the members go.
 */
#include "host/linux/status_notifier_item.h"

#include <libdbusmenu-glib/dbusmenu-glib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/linux/session_bus.h"
#include "host/linux/tray_icon_png.h"

namespace qz::host {
namespace {

constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/StatusNotifierItem/Menu";

// GDBus checks calls and property reads against this description before passing them on. A
// property added here needs a branch in on_property, a method one in on_call.
constexpr const char* kItemXml =
    "<node><interface name='org.kde.StatusNotifierItem'>"
    "<property name='Category' type='s' access='read'/>"
    "<property name='Id' type='s' access='read'/>"
    "<property name='Title' type='s' access='read'/>"
    "<property name='Status' type='s' access='read'/>"
    "<property name='WindowId' type='i' access='read'/>"
    "<property name='IconName' type='s' access='read'/>"
    "<property name='IconThemePath' type='s' access='read'/>"
    "<property name='IconPixmap' type='a(iiay)' access='read'/>"
    "<property name='ToolTip' type='(sa(iiay)ss)' access='read'/>"
    "<property name='ItemIsMenu' type='b' access='read'/>"
    "<property name='Menu' type='o' access='read'/>"
    "<method name='Activate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
    "<method name='SecondaryActivate'><arg name='x' type='i' direction='in'/>"
    "<arg name='y' type='i' direction='in'/></method>"
    "<method name='ContextMenu'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
    "<method name='Scroll'><arg name='delta' type='i' direction='in'/>"
    "<arg name='orientation' type='s' direction='in'/></method>"
    "</interface></node>";

// Panels that read no theme folder take the picture as ARGB32 rows in network byte order.
GVariant* pixmap_of(GdkPixbuf* icon) {
  const int width = gdk_pixbuf_get_width(icon), height = gdk_pixbuf_get_height(icon);
  const int channels = gdk_pixbuf_get_n_channels(icon), stride = gdk_pixbuf_get_rowstride(icon);
  const guchar* pixels = gdk_pixbuf_read_pixels(icon);
  std::vector<guchar> argb;
  argb.reserve(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Rows are reached by stride because a pixbuf may pad them, so width times channels would
      // drift.
      const guchar* p = pixels + y * stride + x * channels;
      // Alpha moves to the front, and a picture without alpha counts as opaque: the RGB pixel 10,
      // 20, 30 becomes 255, 10, 20, 30.
      argb.insert(argb.end(), {channels == 4 ? p[3] : guchar{255}, p[0], p[1], p[2]});
    }
  }
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  // The byte array is copied into the variant, so `argb` may end with this function.
  g_variant_builder_add(&list, "(ii@ay)", width, height,
                        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
  // Sinking turns the floating reference into a full one, which the caller owns and must release.
  return g_variant_ref_sink(g_variant_builder_end(&list));
}

// The folder serves as an icon theme path: its one file bears the name that IconName reports. On
// success the caller has to remove the folder; on failure nothing is left behind.
Result<std::filesystem::path> write_icon_file() {
  GError* error = nullptr;
  gchar* dir = g_dir_make_tmp("zumbrix5-tray-XXXXXX", &error);
  if (dir == nullptr) {
    std::string message = error ? error->message : "no folder";
    if (error) g_error_free(error);
    return Error{"tray icon: " + message};
  }
  const std::filesystem::path folder = dir;
  g_free(dir);
  std::ofstream out(folder / (std::string(kTrayIconName) + ".png"), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(kTrayIconPng), sizeof kTrayIconPng);
  // The flush brings out buffered write errors, and it fails as well when the file could not be
  // opened.
  if (!out.flush()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return Error{"tray icon: not written"};
  }
  return folder;
}

// Its address is handed to GDBus, the menu entries and the pending call, so an item must stay
// where it was created.
class StatusNotifierItem final : public GtkTray {
 public:
  // Takes over the caller's reference to `pixmap` but adds its own to `bus`. The process id keeps
  // the bus name apart from other processes: process 4242 asks for
  // org.kde.StatusNotifierItem-4242-1.
  StatusNotifierItem(TraySpec spec, GDBusConnection* bus, std::filesystem::path icon_dir, GVariant* pixmap)
      : spec_(std::move(spec)),
        bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
        icon_dir_(std::move(icon_dir)),
        pixmap_(pixmap),
        name_("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1"),
        cancel_(g_cancellable_new()) {}

  ~StatusNotifierItem() override {
    // Comes first so that a registration reply still on its way reports cancellation and leaves
    // the item alone. The checks for zero and null below let an item whose start() failed halfway
    // be destroyed too.
    g_cancellable_cancel(cancel_);
    if (watch_ != 0) g_bus_unwatch_name(watch_);
    if (owner_ != 0) g_bus_unown_name(owner_);
    if (object_ != 0) g_dbus_connection_unregister_object(bus_, object_);
    if (menu_) g_object_unref(menu_);
    if (info_) g_dbus_node_info_unref(info_);
    g_variant_unref(pixmap_);
    g_object_unref(cancel_);
    g_object_unref(bus_);
    std::error_code ignored;
    std::filesystem::remove_all(icon_dir_, ignored);
  }

  // The object and the menu are exported before the name is requested, so a panel that hears of
  // the name finds both in place. After an error the destructor undoes what was done.
  Result<Done> start() {
    GError* error = nullptr;
    info_ = g_dbus_node_info_new_for_xml(kItemXml, &error);
    if (info_ != nullptr) {
      static const GDBusInterfaceVTable vtable = {&StatusNotifierItem::on_call, &StatusNotifierItem::on_property,
                                                  nullptr, {}};
      object_ = g_dbus_connection_register_object(bus_, kItemPath, info_->interfaces[0], &vtable, this, nullptr,
                                                  &error);
    }
    // Covers both failures: if the XML was not parsed, registration was skipped and `object_` is
    // still zero, with `error` set by whichever step failed.
    if (object_ == 0) {
      std::string message = error ? error->message : "not registered";
      if (error) g_error_free(error);
      return Error{"tray item: " + message};
    }
    build_menu();
    owner_ = g_bus_own_name_on_connection(
        bus_, name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer self) {
          static_cast<StatusNotifierItem*>(self)->name_owned_ = true;
          static_cast<StatusNotifierItem*>(self)->register_with_watcher();
        },
        [](GDBusConnection*, const gchar*, gpointer self) {
          // Also called when the name could not be obtained at all. Without the name the panel
          // cannot reach the item, so it no longer counts as shown.
          static_cast<StatusNotifierItem*>(self)->name_owned_ = false;
          static_cast<StatusNotifierItem*>(self)->registered_ = false;
        },
        this, nullptr);
    watch_ = g_bus_watch_name_on_connection(
        bus_, kWatcherService, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
          // Runs for a watcher already present and for each one that appears later, so the item
          // registers again after a panel restart.
          static_cast<StatusNotifierItem*>(self)->watcher_ = true;
          static_cast<StatusNotifierItem*>(self)->register_with_watcher();
        },
        [](GDBusConnection*, const gchar*, gpointer self) {
          static_cast<StatusNotifierItem*>(self)->watcher_ = false;
          static_cast<StatusNotifierItem*>(self)->registered_ = false;
        },
        this, nullptr);
    return ok_status();
  }

  TrayKind kind() const override { return TrayKind::status_notifier; }
  bool shown() const override { return registered_; }

 private:
  void build_menu() {
    menu_ = dbusmenu_server_new(kMenuPath);
    DbusmenuMenuitem* root = dbusmenu_menuitem_new();
    for (const TrayItem& item : spec_.menu) {
      DbusmenuMenuitem* entry = dbusmenu_menuitem_new();
      // An entry without an id is a separator: it gets no caption and no handler.
      if (item.id.empty()) {
        dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
      } else {
        dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_LABEL, item.caption.c_str());
        // The entry keeps its own copy of the id and frees it when it is destroyed; the activation
        // handler reads it back from there.
        g_object_set_data_full(G_OBJECT(entry), "qz-id", g_strdup(item.id.c_str()), g_free);
        g_signal_connect(entry, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                         G_CALLBACK(+[](DbusmenuMenuitem* it, guint, gpointer self) {
                           const auto& on_menu = static_cast<StatusNotifierItem*>(self)->spec_.on_menu;
                           const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(it), "qz-id"));
                           if (on_menu && id) on_menu(id);
                         }),
                         this);
      }
      dbusmenu_menuitem_child_append(root, entry);
      // The root holds its own reference to the child, so the one from creation is given up here,
      // as is the root's once the server has it.
      g_object_unref(entry);
    }
    dbusmenu_server_set_root(menu_, root);
    g_object_unref(root);
  }

  void register_with_watcher() {
    // Called from both bus callbacks; the first finds the other flag still false and returns, the
    // second sends the call.
    if (!name_owned_ || !watcher_) return;
    g_dbus_connection_call(
        bus_, kWatcherService, kWatcherPath, kWatcherService, "RegisterStatusNotifierItem",
        g_variant_new("(s)", name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancel_,
        [](GObject* source, GAsyncResult* result, gpointer self) {
          GError* error = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          // Read before the error is freed, since the decision below depends on it.
          const bool cancelled = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
          if (error) g_error_free(error);
          if (reply) g_variant_unref(reply);
          if (cancelled) return;  // the item is gone
          // Only success matters here: an error reply or a timeout leaves the item not shown until
          // the name or a watcher appears again.
          static_cast<StatusNotifierItem*>(self)->registered_ = reply != nullptr;
        },
        this);
  }

  void click(TrayEvent::Button button) const {
    if (spec_.on_event) spec_.on_event(TrayEvent{TrayEvent::Kind::click, button, true});
  }

  // The click position is ignored. ContextMenu and Scroll trigger nothing but are still answered,
  // as otherwise the caller would wait until its timeout.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                      GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    const std::string name = method;
    // A panel calls these on a click that is over: a left click with the button up.
    if (name == "Activate") self->click(TrayEvent::Button::left);
    if (name == "SecondaryActivate") self->click(TrayEvent::Button::middle);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                               GError**, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    const std::string name = property;
    const char* title = self->spec_.tooltip.c_str();
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(kTrayIconName);
    if (name == "Title") return g_variant_new_string(title);
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconName") return g_variant_new_string(kTrayIconName);
    if (name == "IconThemePath") return g_variant_new_string(self->icon_dir_.c_str());
    // GDBus releases the value it is given, so the item hands out an extra reference and keeps its
    // own.
    if (name == "IconPixmap") return g_variant_ref(self->pixmap_);
    // Name and picture stay empty, and the tooltip text goes into the title field; the typed empty
    // array is needed to match the signature.
    if (name == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0), title, "");
    // Tells the panel that a left click should call Activate rather than open the menu.
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (name == "Menu") return g_variant_new_object_path(kMenuPath);
    return nullptr;
  }

  TraySpec spec_;
  GDBusConnection* bus_;
  std::filesystem::path icon_dir_;
  GVariant* pixmap_;
  std::string name_;
  GCancellable* cancel_;
  GDBusNodeInfo* info_ = nullptr;
  DbusmenuServer* menu_ = nullptr;
  guint object_ = 0;
  guint owner_ = 0;
  guint watch_ = 0;
  // Registration needs the first two flags; losing either the name or the watcher clears
  // `registered_`, which shown() reports.
  bool name_owned_ = false;
  bool watcher_ = false;
  bool registered_ = false;
};

}  // namespace

Result<std::unique_ptr<GtkTray>> make_status_notifier_item(TraySpec spec, GdkPixbuf* icon) {
  GDBusConnection* bus = session_bus();
  if (bus == nullptr) return Error{"tray item: no session bus"};
  auto folder = write_icon_file();
  if (!folder) return folder.error();
  // From here the item owns the folder and the pixmap, so a failed start() below cleans up both
  // when `item` goes.
  auto item = std::make_unique<StatusNotifierItem>(std::move(spec), bus, std::move(*folder), pixmap_of(icon));
  if (auto started = item->start(); !started) return started.error();
  return std::unique_ptr<GtkTray>(std::move(item));
}

}  // namespace qz::host
