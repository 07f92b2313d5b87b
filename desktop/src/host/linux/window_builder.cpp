/*
 * Assembles a host window step by step and can later swap its web view. The page channel comes
 * first, then the toplevel with its hints and visual, the view, the optional shadow, and, once the
 * window is realized, the window manager's care. The shadow and the care call back into the same
 * HostWindow: a margin change moves the window through the care, and an arrival hands it the
 * focus. The order matters, because visuals must be chosen before realizing and the care needs a
 * realized window.
 */
#include "host/linux/window_builder.h"

#include <optional>
#include <string>

#include "host/linux/over_full_screen.h"
#include "host/linux/page_channel.h"
#include "host/linux/pointer_drag.h"
#include "host/linux/view_policy.h"
#include "host/linux/window_activation.h"

namespace qz::host {
namespace {

// Without a default display or a primary monitor the result is empty, and the builder then leaves
// the window unplaced.
std::optional<LogicalPoint> primary_work_origin() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* primary = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (primary == nullptr) return std::nullopt;
  GdkRectangle work{};
  gdk_monitor_get_workarea(primary, &work);
  return LogicalPoint{work.x, work.y};
}

// The smallest size is set here only for a window without a shadow. With one, WindowShadow sets
// the hint itself, since it has to add the margin and update it whenever the margin changes.
void set_window_hints(GtkWindow* window, const WindowSpec& spec, const std::optional<GdkGeometry>& min_hints) {
  gtk_window_set_title(window, spec.title.c_str());
  if (min_hints && !spec.shadow) {
    GdkGeometry hints = *min_hints;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_resizable(window, spec.resizable);
  gtk_window_set_keep_above(window, spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, spec.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, spec.skip_taskbar);
  gtk_window_set_accept_focus(window, TRUE);
  gtk_window_set_focus_on_map(window, spec.focus_on_show);
  gtk_window_set_role(window, spec.label.c_str());
}

// GdkRGBA takes channels from 0 to 1, so a channel of 51 becomes 51 / 255 = 0.2. Transparency wins
// over a background colour; with neither, the view keeps its default.
void paint_view_background(HostWindow& w) {
  if (w.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(w.view, &clear);
  } else if (w.background) {
    const Rgba& c = *w.background;
    GdkRGBA colour{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
    webkit_web_view_set_background_color(w.view, &colour);
  }
}

// The toplevel's own colour, seen where the view has not painted. The colour's alpha is dropped
// and 1 is used, so the window stays opaque even if the view's background is not.
void paint_window_background(HostWindow& w) {
  if (w.transparent || !w.background) return;
  const Rgba& c = *w.background;
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string rule = "window { background-color: rgba(" + std::to_string(c.r) + "," + std::to_string(c.g) +
                           "," + std::to_string(c.b) + ",1); }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(w.window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

// TRUE stops GTK's default handling, which would destroy the window; FALSE lets it go ahead. The
// owner decides by label.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<HostWindow*>(data);
  return w->owner->close_requested(w->label) ? TRUE : FALSE;
}

// TRUE tells WebKit that the event is handled, so its own menu does not appear.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;
}

// A new view of the shared page process in the window.
void attach_view(HostWindow& w, PageProcess& pages) {
  w.view = pages.new_view(w.content);
  paint_view_background(w);
  apply_view_policy(w);
  g_signal_connect(w.view, "context-menu", G_CALLBACK(&on_context_menu), nullptr);
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
  gtk_widget_show(GTK_WIDGET(w.view));
  track_left_presses(w.window, GTK_WIDGET(w.view));
  take_focus_on_press(w);
}

}  // namespace

Result<std::unique_ptr<HostWindow>> build_window(const WindowSpec& spec, WindowOwner& owner, std::uint16_t port,
                                                 PageProcess& pages) {
  auto w = std::make_unique<HostWindow>();
  w->owner = &owner;
  w->label = spec.label;
  w->port = port;
  w->keep_above = spec.always_on_top;
  w->skip_taskbar = spec.skip_taskbar;
  w->focus_on_show = spec.focus_on_show;
  w->transparent = spec.transparent;
  w->popup = spec.overlay;
  // Done before any widget exists, so a failure can return with no toplevel to destroy.
  if (auto channel = open_page_channel(*w); !channel.ok()) return channel.error();

  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(w->window);
  std::optional<GdkGeometry> min_hints;
  if (spec.min_size) {
    min_hints = GdkGeometry{};
    min_hints->min_width = static_cast<int>(spec.min_size->width);
    min_hints->min_height = static_cast<int>(spec.min_size->height);
  }
  set_window_hints(window, spec, min_hints);
  if (spec.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(w->window);
    // The visual is fixed when the window is realized, so it is chosen here. Without an RGBA
    // visual the window keeps its default one.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(w->window, visual);
    gtk_widget_set_app_paintable(w->window, TRUE);
  }

  // Must be set before attach_view, which paints the view from it.
  w->background = spec.background;
  attach_view(*w, pages);
  paint_window_background(*w);
  g_signal_connect(w->window, "delete-event", G_CALLBACK(&on_delete), w.get());

  // The callbacks hold the plain pointer because `w` is moved out to the caller; the HostWindow
  // stays at the same address on the heap.
  HostWindow* raw = w.get();
  if (spec.shadow) {
    // The content stays where it is when the margin comes or goes.
    w->shadow = std::make_unique<WindowShadow>(w->window, GTK_WIDGET(w->view), min_hints, [raw](int growth) {
      // The shadow is built before the care, so until then there is no place to correct.
      if (!raw->care) return;
      LogicalPoint at = raw->care->target();
      // In transit the window's origin is only a passing one, so the target is used instead.
      if (!raw->care->in_transit()) gdk_window_get_origin(gtk_widget_get_window(raw->window), &at.x, &at.y);
      // When the margin grows from 0 to 14, a window at x = 100 moves to 86, and its content still
      // starts at 86 + 14 = 100. A negative growth moves it back.
      raw->care->move(LogicalPoint{at.x - growth, at.y - growth}, raw->care->unmanaged());
    });
  }
  const int margin = margin_of(*w);
  // The spec gives the content's size; with a margin of 14 a content width of 400 needs a window
  // of 428.
  gtk_window_set_default_size(window, static_cast<int>(spec.inner_size.width) + 2 * margin,
                              static_cast<int>(spec.inner_size.height) + 2 * margin);
  // WindowCare puts its event filter on the GdkWindow, which exists only after this.
  gtk_widget_realize(w->window);
  w->care = std::make_unique<WindowCare>(
      w->window,
      [raw] {
        // Set again on each return to the manager's care, before the window is mapped, because a
        // manager may drop these states when a window is withdrawn.
        gtk_window_set_keep_above(GTK_WINDOW(raw->window), raw->keep_above);
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(raw->window), raw->skip_taskbar);
      },
      [raw] {
        if (!raw->focus_on_arrival) return;
        // Cleared first, so one request gives the focus once and later arrivals leave it alone.
        raw->focus_on_arrival = false;
        activate_window(raw->window, GTK_WIDGET(raw->view));
      });
  // Until it is placed, a window's nearest monitor is the one it would show on: the primary one.
  if (const auto start = primary_work_origin()) w->care->move(*start, false);
  pages.load(w->view, spec.url);
  return w;
}

void replace_view(HostWindow& w, PageProcess& pages, const std::string& url) {
  // Read before the removal, which drops the container's reference and may destroy the old view.
  const double zoom = webkit_web_view_get_zoom_level(w.view);
  gtk_container_remove(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
  attach_view(w, pages);
  webkit_web_view_set_zoom_level(w.view, zoom);
  // The margin is set on the view widget, so the new view has none until the shadow takes it as
  // its content.
  if (w.shadow) w.shadow->set_content(GTK_WIDGET(w.view));
  pages.load(w.view, url);
}

}  // namespace qz::host
