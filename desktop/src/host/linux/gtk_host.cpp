#include "host/desktop_host.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "context/capability.h"
#include "host/external_links.h"
#include "host/geometry.h"
#include "host/linux/gtk_tray.h"
#include "host/linux/page_scripts.h"
#include "host/linux/pointer_drag.h"
#include "host/linux/round_shape.h"
#include "host/linux/window_care.h"
#include "host/linux/window_shadow.h"
#include "net/url_parts.h"

namespace qz::host {
namespace {

class GtkHost;

// The bubble page draws its disc 3 px inside its window (overlay/frame/bubble.html).
constexpr int kBubbleDiscInset = 3;

struct Win {
  GtkHost* owner = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::unique_ptr<WindowCare> care;
  std::unique_ptr<WindowShadow> shadow;  // main and memo
  bool popup = false;  // the bubble: always outside the window manager's care
  bool transparent = false;
  bool rounded = false;
  bool keep_above = false;
  bool skip_taskbar = false;
  bool focus_on_show = true;
  std::string held_url;  // loaded once the shared page process has committed its first page
};

bool link_scheme(const std::string& url) {
  const auto parts = net::parse_url(url);
  if (!parts) return false;
  return parts->scheme == "http" || parts->scheme == "https" || parts->scheme == "mailto" || parts->scheme == "tel";
}

class GtkHost final : public Host {
 public:
  explicit GtkHost(HostOptions options) : options_(std::move(options)), loop_thread_(std::this_thread::get_id()) {
    const std::string data = options_.web_data_dir.string();
    const std::string cache = (options_.web_data_dir / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    settings_ = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings_, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings_, FALSE);
    webkit_settings_set_hardware_acceleration_policy(settings_, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  void set_port(std::uint16_t port) { port_ = port; }

  int run(const std::function<void()>& on_exit) {
    running_ = true;
    gtk_main();
    running_ = false;
    {
      // Wake every thread that waits for an answer of the loop.
      std::lock_guard guard(wait_lock_);
      loop_gone_ = true;
    }
    wait_cv_.notify_all();
    if (on_exit) on_exit();
    return exit_code_.load();
  }

  void watch(int fd, std::function<void()> handler) {
    auto* boxed = new std::function<void()>(std::move(handler));
    g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, G_IO_IN,
                       [](gint, GIOCondition, gpointer data) -> gboolean {
                         (*static_cast<std::function<void()>*>(data))();
                         return G_SOURCE_CONTINUE;
                       },
                       boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

 protected:
  // Event loop.
  bool post_impl(std::function<void(Host&)> task) override {
    if (on_loop_thread_impl()) {
      task(*this);
      return true;
    }
    {
      std::lock_guard guard(wait_lock_);
      if (loop_gone_) return false;
    }
    struct Job {
      GtkHost* host;
      std::function<void(Host&)> task;
    };
    g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer data) -> gboolean {
      auto* job = static_cast<Job*>(data);
      job->task(*job->host);
      return G_SOURCE_REMOVE;
    }, new Job{this, std::move(task)}, [](gpointer data) { delete static_cast<Job*>(data); });
    return true;
  }

  bool post_later_impl(std::chrono::milliseconds delay, std::function<void(Host&)> task) override {
    {
      std::lock_guard guard(wait_lock_);
      if (loop_gone_) return false;
    }
    struct Job {
      GtkHost* host;
      std::function<void(Host&)> task;
    };
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), [](gpointer data) -> gboolean {
      auto* job = static_cast<Job*>(data);
      job->task(*job->host);
      return G_SOURCE_REMOVE;
    }, new Job{this, std::move(task)}, [](gpointer data) { delete static_cast<Job*>(data); });
    return true;
  }
  bool on_loop_thread_impl() const override { return std::this_thread::get_id() == loop_thread_; }

  void request_exit_impl(int code) override {
    if (!running_) std::exit(code);
    exit_code_ = code;
    post_impl([](Host&) { gtk_main_quit(); });
  }

  // Windows.
  Status create_window_impl(const WindowSpec& spec) override {
    return call<Status>([&]() -> Status { return build_window(spec); }, Error{"event loop gone"});
  }

  bool has_window_impl(std::string_view label) const override {
    return call<bool>([&] { return find(label) != nullptr; }, false);
  }

  std::optional<Point> client_position_impl(std::string_view label) const override {
    return read<Point>(label, [](const Win& w, GdkWindow* gdk, double s) -> std::optional<Point> {
      const int m = margin_of(w);
      if (at_target(w)) return Point{(w.care->target().x + m) * s, (w.care->target().y + m) * s};
      gint x = 0, y = 0;
      gdk_window_get_origin(gdk, &x, &y);
      return Point{(x + m) * s, (y + m) * s};
    });
  }

  std::optional<Point> frame_position_impl(std::string_view label) const override {
    return read<Point>(label, [](const Win& w, GdkWindow* gdk, double s) -> std::optional<Point> {
      if (at_target(w)) return Point{w.care->target().x * s, w.care->target().y * s};
      GdkRectangle frame{};
      gdk_window_get_frame_extents(gdk, &frame);
      return Point{frame.x * s, frame.y * s};
    });
  }

  std::optional<Size> client_size_impl(std::string_view label) const override {
    return read<Size>(label, [](const Win& w, GdkWindow*, double s) -> std::optional<Size> {
      gint width = 0, height = 0;
      gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
      const int m = margin_of(w);
      return Size{(width - 2 * m) * s, (height - 2 * m) * s};
    });
  }

  std::optional<double> scale_factor_impl(std::string_view label) const override {
    return read<double>(label, [](const Win&, GdkWindow*, double s) -> std::optional<double> { return s; });
  }

  std::optional<bool> is_minimized_impl(std::string_view label) const override {
    return read<bool>(label, [](const Win&, GdkWindow* gdk, double) -> std::optional<bool> {
      return (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    });
  }

  std::optional<bool> is_visible_impl(std::string_view label) const override {
    return read<bool>(label, [](const Win& w, GdkWindow*, double) -> std::optional<bool> {
      return w.care->shown();
    });
  }

  bool unminimize_impl(std::string_view label) override {
    return act(label, [](Win& w) { gtk_window_deiconify(GTK_WINDOW(w.window)); });
  }

  bool show_impl(std::string_view label) override {
    return act(label, [](Win& w) { w.care->show(); });
  }

  bool focus_impl(std::string_view label) override {
    return act(label, [](Win& w) {
      if (w.care->unmanaged() || w.care->releasing()) return;
      gtk_window_present(GTK_WINDOW(w.window));
      gtk_widget_grab_focus(GTK_WIDGET(w.view));
    });
  }

  bool set_size_logical_impl(std::string_view label, Size size) override {
    return act(label, [size](Win& w) {
      const int m = margin_of(w);
      gtk_window_resize(GTK_WINDOW(w.window), std::max(1, static_cast<int>(std::lround(size.width))) + 2 * m,
                        std::max(1, static_cast<int>(std::lround(size.height))) + 2 * m);
    });
  }

  bool set_size_physical_impl(std::string_view label, Size size) override {
    return act(label, [size](Win& w) {
      const double s = scale_of(w);
      const int m = margin_of(w);
      gtk_window_resize(GTK_WINDOW(w.window), std::max(1, static_cast<int>(std::lround(size.width / s))) + 2 * m,
                        std::max(1, static_cast<int>(std::lround(size.height / s))) + 2 * m);
    });
  }

  bool set_frame_position_impl(std::string_view label, std::int32_t x, std::int32_t y) override {
    return act(label, [x, y](Win& w) { move(w, x, y); });
  }

  bool set_always_on_top_impl(std::string_view label, bool on) override {
    return act(label, [on](Win& w) {
      w.keep_above = on;
      gtk_window_set_keep_above(GTK_WINDOW(w.window), on);
    });
  }

  bool raise_topmost_impl(std::string_view label) override {
    return act(label, [](Win& w) {
      GdkWindow* gdk = gtk_widget_get_window(w.window);
      if (gdk == nullptr) return;
      if (w.care->unmanaged()) {
        gdk_window_raise(gdk);
      } else {
        gtk_window_set_keep_above(GTK_WINDOW(w.window), TRUE);
      }
    });
  }

  bool set_alpha_impl(std::string_view label, std::optional<std::uint8_t> alpha) override {
    return act(label, [alpha](Win& w) { gtk_widget_set_opacity(w.window, alpha ? *alpha / 255.0 : 1.0); });
  }

  bool set_zoom_impl(std::string_view label, double factor) override {
    return act(label, [factor](Win& w) { webkit_web_view_set_zoom_level(w.view, factor); });
  }

  std::optional<std::string> current_url_impl(std::string_view label) const override {
    return call<std::optional<std::string>>(
        [&]() -> std::optional<std::string> {
          const Win* w = find(label);
          if (w == nullptr) return std::nullopt;
          if (!w->held_url.empty()) return w->held_url;
          const char* uri = webkit_web_view_get_uri(w->view);
          if (uri == nullptr) return std::nullopt;
          return std::string(uri);
        },
        std::nullopt);
  }

  bool make_tool_popup_impl(std::string_view label, std::int32_t edge) override {
    return act(label, [edge](Win& w) {
      w.popup = true;
      gtk_window_set_type_hint(GTK_WINDOW(w.window), GDK_WINDOW_TYPE_HINT_UTILITY);
      gtk_window_set_skip_taskbar_hint(GTK_WINDOW(w.window), TRUE);
      gtk_window_set_skip_pager_hint(GTK_WINDOW(w.window), TRUE);
      gtk_window_set_resizable(GTK_WINDOW(w.window), FALSE);
      const int size = std::max(1, static_cast<int>(std::lround(edge / scale_of(w))));
      gtk_widget_set_size_request(w.window, size, size);
      gtk_window_resize(GTK_WINDOW(w.window), size, size);
      w.care->move(w.care->target(), true);
      if (w.transparent && !w.rounded) {
        keep_round_without_compositor(w.window, size, kBubbleDiscInset);
        w.rounded = true;
      }
    });
  }

  void hide_stray_windows_impl() override {
    call<bool>(
        [&] {
          GList* all = gtk_window_list_toplevels();
          for (GList* item = all; item != nullptr; item = item->next) {
            GtkWidget* widget = GTK_WIDGET(item->data);
            bool ours = false;
            for (const auto& [label, w] : windows_) ours = ours || w->window == widget;
            if (ours || !gtk_widget_get_visible(widget)) continue;
            GdkWindow* gdk = gtk_widget_get_window(widget);
            if (gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED)) gtk_widget_hide(widget);
          }
          g_list_free(all);
          return true;
        },
        false);
  }

  // Monitors.
  std::optional<std::vector<Monitor>> monitors_impl() const override {
    return call<std::optional<std::vector<Monitor>>>(
        [&]() -> std::optional<std::vector<Monitor>> {
          GdkDisplay* display = gdk_display_get_default();
          if (display == nullptr) return std::nullopt;
          std::vector<Monitor> list;
          const int count = gdk_display_get_n_monitors(display);
          for (int i = 0; i < count; ++i) list.push_back(describe(gdk_display_get_monitor(display, i)));
          return list;
        },
        std::nullopt);
  }

  std::optional<Monitor> nearest_monitor_impl(std::string_view label) const override {
    return call<std::optional<Monitor>>(
        [&]() -> std::optional<Monitor> {
          const Win* w = find(label);
          if (w == nullptr) return std::nullopt;
          GdkWindow* gdk = gtk_widget_get_window(w->window);
          if (gdk == nullptr) return std::nullopt;
          GdkDisplay* display = gdk_display_get_default();
          GdkMonitor* monitor = nullptr;
          if (at_target(*w)) {
            gint width = 0, height = 0;
            gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
            monitor = gdk_display_get_monitor_at_point(display, w->care->target().x + width / 2,
                                                       w->care->target().y + height / 2);
          } else {
            monitor = gdk_display_get_monitor_at_window(display, gdk);
          }
          if (monitor == nullptr) return std::nullopt;
          return describe(monitor);
        },
        std::nullopt);
  }

  std::optional<Monitor> primary_monitor_impl() const override {
    return call<std::optional<Monitor>>(
        [&]() -> std::optional<Monitor> {
          GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default());
          if (monitor == nullptr) return std::nullopt;
          return describe(monitor);
        },
        std::nullopt);
  }

  bool left_button_held_impl() const override {
    return call<bool>(
        [] {
          GdkDisplay* display = gdk_display_get_default();
          GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
          GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
          if (pointer == nullptr) return false;
          GdkModifierType mask{};
          gdk_device_get_state(pointer, gdk_get_default_root_window(), nullptr, &mask);
          return (mask & GDK_BUTTON1_MASK) != 0;
        },
        false);
  }

  void emit_impl(std::string_view event, const Json& payload) override {
    const std::string script = event_delivery_script(std::string(event), payload);
    post_impl([this, script](Host&) {
      for (const auto& [label, w] : windows_) {
        webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, kChannelWorld, nullptr, nullptr, nullptr,
                                            nullptr);
      }
    });
  }

  Status create_tray_impl(TraySpec spec) override {
    return call<Status>([&]() -> Status { return build_tray(std::move(spec)); }, Error{"event loop gone"});
  }

 private:
  // Runs `fn` on the loop thread and waits for its answer; `fallback` when the loop is gone.
  template <class T, class F>
  T call(F&& fn, T fallback) const {
    if (on_loop_thread_impl()) return fn();
    struct Wait {
      std::optional<T> value;
      bool done = false;
    };
    auto wait = std::make_shared<Wait>();
    std::function<void()> job = [this, wait, &fn] {
      T value = fn();
      std::lock_guard guard(wait_lock_);
      wait->value = std::move(value);
      wait->done = true;
      wait_cv_.notify_all();
    };
    {
      std::lock_guard guard(wait_lock_);
      if (loop_gone_) return fallback;
    }
    auto* boxed = new std::function<void()>(std::move(job));
    g_idle_add_full(G_PRIORITY_HIGH_IDLE, [](gpointer data) -> gboolean {
      (*static_cast<std::function<void()>*>(data))();
      return G_SOURCE_REMOVE;
    }, boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    std::unique_lock lock(wait_lock_);
    wait_cv_.wait(lock, [&] { return wait->done || loop_gone_; });
    if (!wait->done) return fallback;
    return std::move(*wait->value);
  }

  template <class T, class F>
  std::optional<T> read(std::string_view label, F&& fn) const {
    return call<std::optional<T>>(
        [&]() -> std::optional<T> {
          const Win* w = find(label);
          if (w == nullptr) return std::nullopt;
          GdkWindow* gdk = gtk_widget_get_window(w->window);
          if (gdk == nullptr) return std::nullopt;
          return fn(*w, gdk, scale_of(*w));
        },
        std::nullopt);
  }

  template <class F>
  bool act(std::string_view label, F&& fn) {
    return call<bool>(
        [&] {
          Win* w = find(label);
          if (w == nullptr) return false;
          fn(*w);
          return true;
        },
        false);
  }

  static double scale_of(const Win& w) { return gtk_widget_get_scale_factor(w.window); }

  // Where the window is on its way to: an unmapped window that the manager will place shows
  // there, and a move of it reaches the X server only once the manager has passed it on.
  static bool at_target(const Win& w) {
    return w.care->releasing() || (!w.care->unmanaged() && !gtk_widget_get_mapped(w.window));
  }

  // The shadow's margin around the content, logical pixels: the content is the client area.
  static int margin_of(const Win& w) { return w.shadow ? w.shadow->margin() : 0; }

  static Monitor describe(GdkMonitor* monitor) {
    GdkRectangle full{}, work{};
    gdk_monitor_get_geometry(monitor, &full);
    gdk_monitor_get_workarea(monitor, &work);
    const double s = gdk_monitor_get_scale_factor(monitor);
    return Monitor{Rect{full.x * s, full.y * s, full.width * s, full.height * s},
                   Rect{work.x * s, work.y * s, work.width * s, work.height * s}, s};
  }

  static std::optional<LogicalPoint> primary_work_origin() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* primary = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (primary == nullptr) return std::nullopt;
    GdkRectangle work{};
    gdk_monitor_get_workarea(primary, &work);
    return LogicalPoint{work.x, work.y};
  }

  Win* find(std::string_view label) const {
    const auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.get();
  }

  // A parked window and the bubble stay outside the window manager's care (see WindowCare).
  static void move(Win& w, std::int32_t x, std::int32_t y) {
    const double s = scale_of(w);
    const LogicalPoint to{static_cast<int>(std::lround(x / s)), static_cast<int>(std::lround(y / s))};
    w.care->move(to, w.popup || is_parked_x(x));
  }

  Status build_window(const WindowSpec& spec) {
    if (find(spec.label) != nullptr) return Error{"window exists: " + spec.label};
    auto w = std::make_unique<Win>();
    w->owner = this;
    w->label = spec.label;
    w->keep_above = spec.always_on_top;
    w->skip_taskbar = spec.skip_taskbar;
    w->focus_on_show = spec.focus_on_show;
    w->transparent = spec.transparent;

    w->content = webkit_user_content_manager_new();
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(w->content, kChannelHandler,
                                                                                 kChannelWorld)) {
      g_object_unref(w->content);
      return Error{"command channel: handler not registered"};
    }
    const std::string page_api = page_api_script(port_);
    const std::string channel = channel_script(port_);
    WebKitUserScript* api_script = webkit_user_script_new(page_api.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                          nullptr);
    WebKitUserScript* channel_user_script = webkit_user_script_new_for_world(
        channel.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        kChannelWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(w->content, channel_user_script);
    webkit_user_content_manager_add_script(w->content, api_script);
    webkit_user_script_unref(channel_user_script);
    webkit_user_script_unref(api_script);
    const std::string signal = std::string("script-message-with-reply-received::") + kChannelHandler;
    g_signal_connect(w->content, signal.c_str(), G_CALLBACK(&GtkHost::on_message), w.get());

    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(w->window);
    gtk_window_set_title(window, spec.title.c_str());
    std::optional<GdkGeometry> min_hints;
    if (spec.min_size) {
      min_hints = GdkGeometry{};
      min_hints->min_width = static_cast<int>(spec.min_size->width);
      min_hints->min_height = static_cast<int>(spec.min_size->height);
      if (!spec.shadow) gtk_window_set_geometry_hints(window, nullptr, &*min_hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_resizable(window, spec.resizable);
    gtk_window_set_keep_above(window, spec.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, spec.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, spec.skip_taskbar);
    gtk_window_set_accept_focus(window, TRUE);
    gtk_window_set_focus_on_map(window, spec.focus_on_show);
    gtk_window_set_role(window, spec.label.c_str());
    if (spec.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(w->window);
      if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(w->window, visual);
      gtk_widget_set_app_paintable(w->window, TRUE);
    }

    // The opaque windows' views share the first one's page process; a transparent one (the bubble)
    // keeps its own: with it in the shared process the collapse into it and back did not always
    // happen. Views that share a process share one settings object too: settings changed on a
    // view after it joined crash the shared process.
    const bool related = first_view_ && !spec.transparent;
    w->view = related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first_view_, "settings",
                                                     settings_, "user-content-manager", w->content, nullptr))
                      : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings",
                                                     settings_, "user-content-manager", w->content, nullptr));
    if (!first_view_ && !spec.transparent) {
      first_view_ = w->view;
      g_signal_connect(w->view, "load-changed", G_CALLBACK(&GtkHost::on_first_load_changed), this);
    }
    if (spec.transparent) {
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(w->view, &clear);
    } else if (spec.background) {
      GdkRGBA colour{spec.background->r / 255.0, spec.background->g / 255.0, spec.background->b / 255.0,
                     spec.background->a / 255.0};
      webkit_web_view_set_background_color(w->view, &colour);
      GtkCssProvider* css = gtk_css_provider_new();
      const std::string rule = "window { background-color: rgba(" + std::to_string(spec.background->r) + "," +
                               std::to_string(spec.background->g) + "," + std::to_string(spec.background->b) +
                               ",1); }";
      gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
      gtk_style_context_add_provider(gtk_widget_get_style_context(w->window), GTK_STYLE_PROVIDER(css),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      g_object_unref(css);
    }
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(&GtkHost::on_policy), w.get());
    g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(&GtkHost::on_process_gone), w.get());
    g_signal_connect(w->view, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                              WebKitHitTestResult*, gpointer) -> gboolean {
                       return TRUE;
                     }),
                     nullptr);
    g_signal_connect(w->window, "delete-event", G_CALLBACK(&GtkHost::on_delete), w.get());

    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
    gtk_widget_show(GTK_WIDGET(w->view));
    Win* raw = w.get();
    if (spec.shadow) {
      // The content stays where it is when the margin comes or goes.
      w->shadow = std::make_unique<WindowShadow>(w->window, GTK_WIDGET(w->view), min_hints, [raw](int growth) {
        if (!raw->care) return;
        LogicalPoint at = raw->care->target();
        if (!raw->care->releasing()) gdk_window_get_origin(gtk_widget_get_window(raw->window), &at.x, &at.y);
        raw->care->move(LogicalPoint{at.x - growth, at.y - growth}, raw->care->unmanaged());
      });
    }
    const int margin = margin_of(*w);
    gtk_window_set_default_size(window, static_cast<int>(spec.inner_size.width) + 2 * margin,
                                static_cast<int>(spec.inner_size.height) + 2 * margin);
    gtk_widget_realize(w->window);
    w->care = std::make_unique<WindowCare>(w->window, [raw] {
      gtk_window_set_keep_above(GTK_WINDOW(raw->window), raw->keep_above);
      gtk_window_set_skip_taskbar_hint(GTK_WINDOW(raw->window), raw->skip_taskbar);
    });
    // Until it is placed, a window's nearest monitor is the one it would show on: the primary one.
    if (const auto start = primary_work_origin()) w->care->move(*start, false);
    // A view that joins the shared page process while that process is still starting sometimes
    // never sends its request: it waits until the first view's page is committed.
    if (related && !first_view_committed_) {
      w->held_url = spec.url;
    } else {
      webkit_web_view_load_uri(w->view, spec.url.c_str());
    }
    windows_.emplace(spec.label, std::move(w));
    return ok_status();
  }

  // A failed load commits its error page too.
  static void on_first_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkHost*>(data)->release_held_loads();
  }
  void release_held_loads() {
    if (first_view_committed_) return;
    first_view_committed_ = true;
    for (const auto& [label, w] : windows_) {
      if (w->held_url.empty()) continue;
      webkit_web_view_load_uri(w->view, w->held_url.c_str());
      w->held_url.clear();
    }
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Win*>(data);
    if (!w->owner->options_.on_close) return FALSE;
    return w->owner->options_.on_close(*w->owner, w->label) ? TRUE : FALSE;
  }

  static void on_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
    webkit_web_view_reload(view);
  }

  static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                            gpointer data) {
    auto* w = static_cast<Win*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string url = uri ? uri : "";
    const guint modifiers = webkit_navigation_action_get_modifiers(action);
    const guint button = webkit_navigation_action_get_mouse_button(action);
    const bool blocked_modifier = (modifiers & (GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_MOD4_MASK)) != 0;
    const bool link_click = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;

    // Links meant for a new window, and Ctrl/Shift clicks, open outside the program.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      if (button <= 1 && !blocked_modifier && link_scheme(url)) open_external_link(url);
      return TRUE;
    }
    if (link_click && button == 1 && (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) && !blocked_modifier &&
        link_scheme(url)) {
      webkit_policy_decision_ignore(decision);
      open_external_link(url);
      return TRUE;
    }
    if (url == "about:blank" || url == "about:srcdoc") return FALSE;
    const auto& filter = w->owner->options_.navigation_filter;
    if (filter && !filter(url)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }

  static void reply_with(WebKitScriptMessageReply* reply, JSCContext* js, const Json& message) {
    JSCValue* value = jsc_value_new_string(js, to_json_text(message).c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* w = static_cast<Win*>(data);
    GtkHost* self = w->owner;
    JSCContext* js = jsc_value_get_context(value);
    if (!jsc_value_is_string(value)) {
      webkit_script_message_reply_return_error_message(reply, "malformed call");
      return TRUE;
    }
    gchar* text = jsc_value_to_string(value);
    const auto call = parse_json_text(text, JsonReadRules{});
    g_free(text);
    if (!call || !call->is_object() || !call->contains("id") || !(*call)["command"].is_string()) {
      webkit_script_message_reply_return_error_message(reply, "malformed call");
      return TRUE;
    }
    const Json id = (*call)["id"];
    const std::string command = (*call)["command"].get<std::string>();
    const Json args = call->contains("args") ? (*call)["args"] : Json::object();

    auto answer = [js, reply, id](Result<Json> result) {
      Json message = Json::object();
      message["id"] = id;
      message["ok"] = result.ok();
      if (result.ok()) {
        message["value"] = *result;
      } else {
        message["error"] = result.error().message;
      }
      reply_with(reply, js, message);
    };

    // The label is the view's own and the address the view's current one, never the page's word.
    const char* uri = webkit_web_view_get_uri(w->view);
    const context::Caller caller{false, uri ? uri : ""};
    if (context::grants_for_call(command, w->label, w->label, caller, self->port_).empty()) {
      answer(Error{context::acl_refusal(command)});
      return TRUE;
    }
    if (self->builtin_command(*w, command, args, answer)) return TRUE;
    bool answered = false;
    auto once = [&answered, answer](Result<Json> result) {
      answered = true;
      answer(std::move(result));
    };
    if (!self->options_.on_command || !self->options_.on_command(*self, w->label, command, args, once)) {
      answer(Error{"command " + command + " not found"});
    } else if (!answered) {
      answer(Json(nullptr));
    }
    return TRUE;
  }

  // The event channel and the window moves that the pages call themselves.
  bool builtin_command(Win& w, const std::string& command, const Json& args,
                       const std::function<void(Result<Json>)>& answer) {
    if (command == "plugin:event|listen" || command == "plugin:event|unlisten") {
      answer(Json(nullptr));
      return true;
    }
    if (command == "plugin:event|emit" || command == "plugin:event|emit_to") {
      const Json* event = args.is_object() && args.contains("event") ? &args["event"] : nullptr;
      if (event == nullptr || !event->is_string()) {
        answer(Error{"invalid args `event` for command `" + command.substr(13) + "`"});
        return true;
      }
      const Json payload = args.contains("payload") ? args["payload"] : Json(nullptr);
      if (command == "plugin:event|emit") {
        emit_impl(event->get<std::string>(), payload);
      } else {
        const std::string target = args.contains("target") && args["target"].is_string()
                                       ? args["target"].get<std::string>()
                                       : std::string();
        if (Win* to = find(target)) {
          const std::string script = event_delivery_script(event->get<std::string>(), payload);
          webkit_web_view_evaluate_javascript(to->view, script.c_str(), -1, kChannelWorld, nullptr, nullptr,
                                              nullptr, nullptr);
        }
      }
      answer(Json(nullptr));
      return true;
    }
    if (command == "plugin:window|start_dragging" || command == "plugin:window|start_resize_dragging") {
      const bool move = command == "plugin:window|start_dragging";
      // The window manager moves the windows in its care; the others follow the pointer here.
      if (move && (w.care->unmanaged() || !window_manager_moves_windows(w.window))) {
        Win* moved = &w;
        begin_pointer_drag(w.window, GTK_WIDGET(w.view),
                           [moved](LogicalPoint to) { moved->care->move(to, moved->care->unmanaged()); });
      } else if (!w.care->unmanaged()) {
        GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (pointer != nullptr) {
          gint x = 0, y = 0;
          gdk_device_get_position(pointer, nullptr, &x, &y);
          if (move) {
            gtk_window_begin_move_drag(GTK_WINDOW(w.window), 1, x, y, GDK_CURRENT_TIME);
          } else {
            gtk_window_begin_resize_drag(GTK_WINDOW(w.window), GDK_WINDOW_EDGE_SOUTH_EAST, 1, x, y, GDK_CURRENT_TIME);
          }
        }
      }
      answer(Json(nullptr));
      return true;
    }
    return false;
  }

  Status build_tray(TraySpec spec) {
    auto tray = make_gtk_tray(std::move(spec), session_tray_kind());
    if (!tray) return tray.error();
    tray_ = std::move(*tray);
    return ok_status();
  }

  HostOptions options_;
  std::thread::id loop_thread_;
  std::uint16_t port_ = 0;
  WebKitWebContext* context_ = nullptr;
  WebKitSettings* settings_ = nullptr;
  WebKitWebView* first_view_ = nullptr;  // windows live as long as the host
  bool first_view_committed_ = false;
  std::map<std::string, std::unique_ptr<Win>> windows_;
  std::unique_ptr<GtkTray> tray_;
  std::atomic<bool> running_{false};
  std::atomic<int> exit_code_{0};
  mutable std::mutex wait_lock_;
  mutable std::condition_variable wait_cv_;
  bool loop_gone_ = false;
};

}  // namespace

Result<std::unique_ptr<Host>> make_host(HostOptions options) {
  // Global positions, parking and pointer state need X11.
  gdk_set_allowed_backends("x11");
  int argc = 0;
  char** argv = nullptr;
  if (!gtk_init_check(&argc, &argv)) return Error{"no display", ErrorKind::unavailable};
  return std::unique_ptr<Host>(std::make_unique<GtkHost>(std::move(options)));
}

void set_host_port(Host& host, std::uint16_t port) { static_cast<GtkHost&>(host).set_port(port); }

int run_host(Host& host, const std::function<void()>& on_exit) { return static_cast<GtkHost&>(host).run(on_exit); }

void watch_fd(Host& host, int fd, std::function<void()> handler) {
  static_cast<GtkHost&>(host).watch(fd, std::move(handler));
}

}  // namespace qz::host
