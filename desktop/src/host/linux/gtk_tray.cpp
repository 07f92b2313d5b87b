#include "host/linux/gtk_tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <fstream>

#include "host/linux/tray_icon_png.h"

namespace qz::host {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kIconName = "zumbrix5-ai";

// The menu of the spec; each item reports its id through `spec.on_menu`.
GtkWidget* build_menu(const TraySpec& spec) {
  GtkWidget* menu = gtk_menu_new();
  for (const TrayItem& item : spec.menu) {
    GtkWidget* entry =
        item.id.empty() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.caption.c_str());
    if (!item.id.empty()) {
      g_object_set_data_full(G_OBJECT(entry), "qz-id", g_strdup(item.id.c_str()), g_free);
      g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* it, gpointer data) {
                         const auto* owner = static_cast<const TraySpec*>(data);
                         const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(it), "qz-id"));
                         if (owner->on_menu && id) owner->on_menu(id);
                       }),
                       const_cast<TraySpec*>(&spec));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  }
  gtk_widget_show_all(menu);
  return GTK_WIDGET(g_object_ref_sink(menu));
}

class TrayBase : public GtkTray {
 public:
  explicit TrayBase(TraySpec spec) : spec_(std::make_unique<TraySpec>(std::move(spec))) {
    menu_ = build_menu(*spec_);
  }
  ~TrayBase() override {
    if (menu_) g_object_unref(menu_);
  }

 protected:
  std::unique_ptr<TraySpec> spec_;  // the menu items point at it
  GtkWidget* menu_ = nullptr;
};

class StatusIconTray final : public TrayBase {
 public:
  StatusIconTray(TraySpec spec, GdkPixbuf* icon) : TrayBase(std::move(spec)) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    icon_ = gtk_status_icon_new_from_pixbuf(icon);
    gtk_status_icon_set_tooltip_text(icon_, spec_->tooltip.c_str());
    gtk_status_icon_set_title(icon_, spec_->tooltip.c_str());
    gtk_status_icon_set_name(icon_, kIconName);
    gtk_status_icon_set_visible(icon_, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_signal_connect(icon_, "button-press-event", G_CALLBACK(&StatusIconTray::on_button), this);
    g_signal_connect(icon_, "button-release-event", G_CALLBACK(&StatusIconTray::on_button), this);
  }
  ~StatusIconTray() override {
    g_signal_handlers_disconnect_by_data(icon_, this);
    g_object_unref(icon_);
  }

  TrayKind kind() const override { return TrayKind::status_icon; }
  bool shown() const override {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return gtk_status_icon_is_embedded(icon_);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

 private:
  static gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<StatusIconTray*>(data);
    TrayEvent tray_event;
    tray_event.kind = event->type == GDK_2BUTTON_PRESS ? TrayEvent::Kind::double_click : TrayEvent::Kind::click;
    tray_event.button = event->button == 1   ? TrayEvent::Button::left
                        : event->button == 3 ? TrayEvent::Button::right
                                             : TrayEvent::Button::middle;
    tray_event.released = event->type == GDK_BUTTON_RELEASE;
    if (event->button == 3 && tray_event.released) {
      gtk_menu_popup_at_pointer(GTK_MENU(self->menu_), reinterpret_cast<GdkEvent*>(event));
    }
    if (self->spec_->on_event) self->spec_->on_event(tray_event);
    return TRUE;
  }

  GtkStatusIcon* icon_ = nullptr;
};

// The panel draws the item from a picture file: the embedded PNG goes into a private folder
// for the life of the tray. Clicks on the item are the panel's: it opens the menu.
//
// The indicator library races its own bus connection against the watcher's appearance; when the
// watcher wins, the item never registers. An item still unregistered after a short while is
// built again, a few times at most.
class IndicatorTray final : public TrayBase {
 public:
  IndicatorTray(TraySpec spec, std::filesystem::path icon_dir) : TrayBase(std::move(spec)), icon_dir_(std::move(icon_dir)) {
    build();
    retry_ = g_timeout_add(kRetryMs, &IndicatorTray::check, this);
  }
  ~IndicatorTray() override {
    if (retry_ != 0) g_source_remove(retry_);
    g_object_unref(indicator_);
    std::error_code ignored;
    std::filesystem::remove_all(icon_dir_, ignored);
  }

  TrayKind kind() const override { return TrayKind::indicator; }
  bool shown() const override {
    gboolean connected = FALSE;
    g_object_get(indicator_, "connected", &connected, nullptr);
    return connected;
  }

 private:
  static constexpr guint kRetryMs = 3000;
  static constexpr int kMaxBuilds = 4;

  void build() {
    if (indicator_) g_object_unref(indicator_);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    indicator_ = app_indicator_new_with_path(kIconName, kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                             icon_dir_.c_str());
    app_indicator_set_title(indicator_, spec_->tooltip.c_str());
    app_indicator_set_menu(indicator_, GTK_MENU(menu_));
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    ++builds_;
  }

  static gboolean check(gpointer data) {
    auto* self = static_cast<IndicatorTray*>(data);
    if (self->shown() || self->builds_ >= kMaxBuilds || session_tray_kind() != TrayKind::indicator) {
      self->retry_ = 0;
      return G_SOURCE_REMOVE;
    }
    self->build();
    return G_SOURCE_CONTINUE;
  }

  std::filesystem::path icon_dir_;
  AppIndicator* indicator_ = nullptr;
  int builds_ = 0;
  guint retry_ = 0;
};

Result<GdkPixbuf*> decode_icon() {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return Error{"tray icon: no PNG loader"};
  GError* error = nullptr;
  if (!gdk_pixbuf_loader_write(loader, kTrayIconPng, sizeof kTrayIconPng, &error) ||
      !gdk_pixbuf_loader_close(loader, &error)) {
    std::string message = error ? error->message : "unreadable";
    if (error) g_error_free(error);
    g_object_unref(loader);
    return Error{"tray icon: " + message};
  }
  GdkPixbuf* icon = GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
  g_object_unref(loader);
  return icon;
}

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
  std::ofstream out(folder / (std::string(kIconName) + ".png"), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(kTrayIconPng), sizeof kTrayIconPng);
  if (!out.flush()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return Error{"tray icon: not written"};
  }
  return folder;
}

}  // namespace

TrayKind tray_kind_for(GDBusConnection* bus) {
  if (bus == nullptr) return TrayKind::status_icon;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kWatcherName),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  if (reply == nullptr) return TrayKind::status_icon;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned ? TrayKind::indicator : TrayKind::status_icon;
}

TrayKind session_tray_kind() {
  // Kept open for the process: the indicator's libraries take the same connection, and one that
  // is dropped and opened again in between left the item unregistered now and then.
  static GDBusConnection* const bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return tray_kind_for(bus);
}

Result<std::unique_ptr<GtkTray>> make_gtk_tray(TraySpec spec, TrayKind kind) {
  auto icon = decode_icon();
  if (!icon) return icon.error();
  std::unique_ptr<GtkTray> tray;
  if (kind == TrayKind::indicator) {
    auto folder = write_icon_file();
    if (folder) tray = std::make_unique<IndicatorTray>(std::move(spec), std::move(*folder));
    g_object_unref(*icon);
    if (!folder) return folder.error();
    return tray;
  }
  tray = std::make_unique<StatusIconTray>(std::move(spec), *icon);
  g_object_unref(*icon);
  return tray;
}

}  // namespace qz::host
