/*
 * Picks between two kinds of tray and builds the chosen one. tray_kind_for asks the bus whether a
 * StatusNotifier watcher is running, and make_gtk_tray then decodes the embedded PNG and hands
 * picture and spec to the matching implementation. The status icon is implemented here: its menu
 * reports through on_menu, its mouse buttons through on_event. Its menu entries keep a raw pointer
 * to the spec, so the spec must stay at one address while the menu lives.
 */
#include "host/linux/gtk_tray.h"

#include <gtk/gtk.h>

#include "host/linux/session_bus.h"
#include "host/linux/status_notifier_item.h"
#include "host/linux/tray_icon_png.h"

namespace qz::host {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// The menu of the spec; each item reports its id through `spec.on_menu`.
GtkWidget* build_menu(const TraySpec& spec) {
  GtkWidget* menu = gtk_menu_new();
  // An item with an empty id becomes a separator and gets no handler.
  for (const TrayItem& item : spec.menu) {
    GtkWidget* entry =
        item.id.empty() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.caption.c_str());
    if (!item.id.empty()) {
      // The entry owns this copy of the id, and g_free runs when the entry goes away or the key is
      // set again.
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
  // A new menu has a floating reference; sinking it gives the caller a real one, which must be
  // released with g_object_unref.
  return GTK_WIDGET(g_object_ref_sink(menu));
}

class StatusIconTray final : public GtkTray {
 public:
  // The spec moves to the heap before the menu is built from it, which relies on spec_ being
  // declared ahead of menu_.
  StatusIconTray(TraySpec spec, GdkPixbuf* icon)
      : spec_(std::make_unique<TraySpec>(std::move(spec))), menu_(build_menu(*spec_)) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    icon_ = gtk_status_icon_new_from_pixbuf(icon);
    gtk_status_icon_set_tooltip_text(icon_, spec_->tooltip.c_str());
    gtk_status_icon_set_title(icon_, spec_->tooltip.c_str());
    gtk_status_icon_set_name(icon_, kTrayIconName);
    gtk_status_icon_set_visible(icon_, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_signal_connect(icon_, "button-press-event", G_CALLBACK(&StatusIconTray::on_button), this);
    g_signal_connect(icon_, "button-release-event", G_CALLBACK(&StatusIconTray::on_button), this);
  }
  ~StatusIconTray() override {
    // Handlers go first: if something else still holds the icon, a late click must not reach a
    // destroyed object.
    g_signal_handlers_disconnect_by_data(icon_, this);
    g_object_unref(icon_);
    g_object_unref(menu_);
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
    // GDK reports a double click as press, release, press, 2BUTTON_PRESS, release, so on_event
    // gets plain clicks around the one double_click.
    tray_event.kind = event->type == GDK_2BUTTON_PRESS ? TrayEvent::Kind::double_click : TrayEvent::Kind::click;
    // Any button other than 1 and 3, for example 2 or 8, counts as middle.
    tray_event.button = event->button == 1   ? TrayEvent::Button::left
                        : event->button == 3 ? TrayEvent::Button::right
                                             : TrayEvent::Button::middle;
    tray_event.released = event->type == GDK_BUTTON_RELEASE;
    // The menu opens on release of the right button, and on_event still hears of that release
    // afterwards.
    if (event->button == 3 && tray_event.released) {
      gtk_menu_popup_at_pointer(GTK_MENU(self->menu_), reinterpret_cast<GdkEvent*>(event));
    }
    if (self->spec_->on_event) self->spec_->on_event(tray_event);
    return TRUE;
  }

  std::unique_ptr<TraySpec> spec_;  // the menu items point at it
  GtkWidget* menu_ = nullptr;
  GtkStatusIcon* icon_ = nullptr;
};

Result<GdkPixbuf*> decode_icon() {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return Error{"tray icon: no PNG loader"};
  GError* error = nullptr;
  // Closing the loader is part of the check, since a truncated picture may only be noticed there.
  if (!gdk_pixbuf_loader_write(loader, kTrayIconPng, sizeof kTrayIconPng, &error) ||
      !gdk_pixbuf_loader_close(loader, &error)) {
    std::string message = error ? error->message : "unreadable";
    if (error) g_error_free(error);
    g_object_unref(loader);
    return Error{"tray icon: " + message};
  }
  // The pixbuf belongs to the loader, so it takes its own reference before the loader is dropped;
  // the caller releases it.
  GdkPixbuf* icon = GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
  g_object_unref(loader);
  return icon;
}

}  // namespace

TrayKind tray_kind_for(GDBusConnection* bus) {
  if (bus == nullptr) return TrayKind::status_icon;
  // Blocks for at most 1000 ms; a timeout or bus error gives a null reply and so the status icon.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kWatcherName),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  if (reply == nullptr) return TrayKind::status_icon;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned ? TrayKind::status_notifier : TrayKind::status_icon;
}

TrayKind session_tray_kind() { return tray_kind_for(session_bus()); }

Result<std::unique_ptr<GtkTray>> make_gtk_tray(TraySpec spec, TrayKind kind) {
  auto icon = decode_icon();
  if (!icon) return icon.error();
  Result<std::unique_ptr<GtkTray>> tray = std::unique_ptr<GtkTray>();
  if (kind == TrayKind::status_notifier) {
    tray = make_status_notifier_item(std::move(spec), *icon);
  } else {
    tray = std::unique_ptr<GtkTray>(std::make_unique<StatusIconTray>(std::move(spec), *icon));
  }
  // Drops the reference from decode_icon on both paths, including when the item could not be made.
  g_object_unref(*icon);
  return tray;
}

}  // namespace qz::host
