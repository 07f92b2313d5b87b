/*
 * Implements the host over GTK 3 windows with WebKitGTK views, kept in a map by label. Window
 * operations are carried to the event-loop thread by a few small helpers, which return a fallback
 * when the loop or the window is missing, so the map needs no lock. Callers use physical pixels
 * while GTK works in logical units, and the conversion happens here at the boundary. Calls from
 * pages come in the other way: the built-in commands are tried first, then the handler from the
 * options. The factory has to run first, because it picks the X11 backend and initialises GTK.
 */
#include "host/desktop_host.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>

#include "host/geometry.h"
#include "host/linux/builtin_commands.h"
#include "host/linux/gtk_tray.h"
#include "host/linux/host_window.h"
#include "host/linux/loop_bridge.h"
#include "host/linux/over_full_screen.h"
#include "host/linux/page_channel.h"
#include "host/linux/page_process.h"
#include "host/linux/round_shape.h"
#include "host/linux/window_activation.h"
#include "host/linux/window_builder.h"
#include "host/linux/window_care.h"

namespace qz::host {
namespace {

// The bubble page draws its disc 3 px inside its window (overlay/frame/bubble.html).
constexpr int kBubbleDiscInset = 3;

class GtkHost final : public Host, public WindowOwner {
 public:
  explicit GtkHost(HostOptions options) : options_(std::move(options)), pages_(options_.web_data_dir) {
    // The views come back together in one new page process, each at the page it showed.
    pages_.on_gone([this] {
      std::map<std::string, std::string, std::less<>> shown;
      for (const auto& [label, w] : windows_) shown[label] = address_of(*w).value_or("about:blank");
      // The addresses are collected before this restart because they are read from the old views
      // and from pages_, and both change from here on.
      pages_.start_over();
      for (const auto& [label, w] : windows_) replace_view(*w, pages_, shown[label]);
    });
  }


 protected:
  // Event loop.
  void set_port_impl(std::uint16_t port) override { port_ = port; }

  // The process ends without unwinding: the tray takes its files along here.
  int run_impl(const std::function<void()>& on_exit) override {
    loop_.run();
    tray_.reset();
    if (on_exit) on_exit();
    return exit_code_.load();
  }

  void watch_fd_impl(int fd, std::function<void()> handler) override { loop_.watch(fd, std::move(handler)); }

  // On the loop thread the task has finished when this returns true. From another thread, true
  // means no more than that it was queued, so such a caller must not rely on its effects yet.
  bool post_impl(std::function<void(Host&)> task) override {
    if (loop_.on_loop_thread()) {
      task(*this);
      return true;
    }
    return loop_.post([this, task = std::move(task)] { task(*this); });
  }

  bool post_later_impl(std::chrono::milliseconds delay, std::function<void(Host&)> task) override {
    return loop_.post_later(delay, [this, task = std::move(task)] { task(*this); });
  }

  bool on_loop_thread_impl() const override { return loop_.on_loop_thread(); }

  void request_exit_impl(int code) override {
    // Without a running loop there is nothing to quit, so the process ends right here. The tray is
    // released first only on the loop thread, because GTK objects must not be touched from another
    // one.
    if (!loop_.running()) {
      if (loop_.on_loop_thread()) tray_.reset();
      std::exit(code);
    }
    // Stored before the loop is told to quit, since run_impl reads it once the loop has ended.
    exit_code_ = code;
    loop_.quit();
  }

  // Windows.
  Status create_window_impl(const WindowSpec& spec) override {
    return call<Status>([&]() -> Status { return add_window(spec); }, Error{"event loop gone"});
  }

  bool has_window_impl(std::string_view label) const override {
    return call<bool>([&] { return find(label) != nullptr; }, false);
  }

  std::optional<Point> client_position_impl(std::string_view label) const override {
    return read<Point>(label, [](const HostWindow& w, GdkWindow* gdk, double s) -> std::optional<Point> {
      const int m = margin_of(w);
      // A window still on its way reports its destination, so a read straight after a move agrees
      // with that move. With a target x of 100, a margin of 10 and a scale of 2, the client's x is
      // 220.
      if (at_target(w)) return Point{(w.care->target().x + m) * s, (w.care->target().y + m) * s};
      gint x = 0, y = 0;
      gdk_window_get_origin(gdk, &x, &y);
      return Point{(x + m) * s, (y + m) * s};
    });
  }

  std::optional<Point> frame_position_impl(std::string_view label) const override {
    return read<Point>(label, [](const HostWindow& w, GdkWindow* gdk, double s) -> std::optional<Point> {
      // No margin is added here. At the target, client and frame therefore differ by the margin
      // times the scale, which is the offset move_window_outer takes off.
      if (at_target(w)) return Point{w.care->target().x * s, w.care->target().y * s};
      GdkRectangle frame{};
      gdk_window_get_frame_extents(gdk, &frame);
      return Point{frame.x * s, frame.y * s};
    });
  }

  std::optional<Size> client_size_impl(std::string_view label) const override {
    return read<Size>(label, [](const HostWindow& w, GdkWindow*, double s) -> std::optional<Size> {
      gint width = 0, height = 0;
      gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
      const int m = margin_of(w);
      // GTK's size includes the margin on both sides: a width of 472 with a margin of 10 is a
      // client width of 452 before scaling.
      return Size{(width - 2 * m) * s, (height - 2 * m) * s};
    });
  }

  std::optional<double> scale_factor_impl(std::string_view label) const override {
    return read<double>(label, [](const HostWindow&, GdkWindow*, double s) -> std::optional<double> { return s; });
  }

  std::optional<bool> is_minimized_impl(std::string_view label) const override {
    return read<bool>(label, [](const HostWindow&, GdkWindow* gdk, double) -> std::optional<bool> {
      return (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    });
  }

  std::optional<bool> is_visible_impl(std::string_view label) const override {
    return read<bool>(label, [](const HostWindow& w, GdkWindow*, double) -> std::optional<bool> {
      // The answer comes from the care object and not from GTK's own visible flag, matching
      // show_impl, which shows the window through it too.
      return w.care->shown();
    });
  }

  bool unminimize_impl(std::string_view label) override {
    return act(label, [](HostWindow& w) { gtk_window_deiconify(GTK_WINDOW(w.window)); });
  }

  bool show_impl(std::string_view label) override {
    return act(label, [](HostWindow& w) {
      // Only the first show may ask for the focus. It is asked for before the window is shown, so
      // for a window not yet mapped focus_window does no more than note the wish in
      // focus_on_arrival.
      if (!w.shown_once && w.focus_on_show) focus_window(w);
      w.shown_once = true;
      w.care->show();
    });
  }

  bool focus_impl(std::string_view label) override {
    return act(label, [](HostWindow& w) { focus_window(w); });
  }

  bool set_size_logical_impl(std::string_view label, Size size) override {
    return act(label, [size](HostWindow& w) {
      const int m = margin_of(w);
      // GTK requires a positive size, hence the minimum of 1. The margin is added after that
      // clamp, so a width of 452 with a margin of 10 asks for 472.
      gtk_window_resize(GTK_WINDOW(w.window), std::max(1, static_cast<int>(std::lround(size.width))) + 2 * m,
                        std::max(1, static_cast<int>(std::lround(size.height))) + 2 * m);
    });
  }

  bool set_size_physical_impl(std::string_view label, Size size) override {
    return act(label, [size](HostWindow& w) {
      const double s = scale_of(w);
      const int m = margin_of(w);
      // The scale is divided out before the margin is added, because the margin is already
      // logical: 904 physical pixels at scale 2 become 452 plus the two margins.
      gtk_window_resize(GTK_WINDOW(w.window), std::max(1, static_cast<int>(std::lround(size.width / s))) + 2 * m,
                        std::max(1, static_cast<int>(std::lround(size.height / s))) + 2 * m);
    });
  }

  bool set_frame_position_impl(std::string_view label, std::int32_t x, std::int32_t y) override {
    return act(label, [x, y](HostWindow& w) { move(w, x, y); });
  }

  bool set_always_on_top_impl(std::string_view label, bool on) override {
    return act(label, [on](HostWindow& w) {
      w.keep_above = on;
      gtk_window_set_keep_above(GTK_WINDOW(w.window), on);
      // Giving up the top place also ends a stay above a full-screen window; otherwise the window
      // would remain unmanaged and keep covering it.
      if (!on) back_into_care(w);
    });
  }

  bool raise_topmost_impl(std::string_view label) override {
    return act(label, [this](HostWindow& w) {
      GdkWindow* gdk = gtk_widget_get_window(w.window);
      if (gdk == nullptr) return;
      // A focused full-screen window lies above every window in the manager's care: a shown
      // window leaves its care where it stands, as the popups are kept, and is raised from then on.
      if (!w.popup && !w.kept_over_game && !w.care->unmanaged() && !w.care->in_transit() &&
          gtk_widget_get_mapped(w.window) && foreign_full_screen_focused(windows_)) {
        // The origin is read from GDK rather than from the stored target, so leaving the manager's
        // care does not shift the window on the screen.
        LogicalPoint at;
        gdk_window_get_origin(gdk, &at.x, &at.y);
        // Later calls of move read this flag and keep the window unmanaged until it is parked or
        // goes back into care.
        w.kept_over_game = true;
        w.care->move(at, true);
        return;
      }
      // Keep-above is a request to the window manager, which does not look after an unmanaged
      // window, so such a window is raised directly.
      if (w.care->unmanaged()) {
        gdk_window_raise(gdk);
      } else {
        gtk_window_set_keep_above(GTK_WINDOW(w.window), TRUE);
      }
    });
  }

  bool set_alpha_impl(std::string_view label, std::optional<std::uint8_t> alpha) override {
    // An alpha of 51 gives an opacity of 0.2, and no value gives full opacity.
    return act(label, [alpha](HostWindow& w) { gtk_widget_set_opacity(w.window, alpha ? *alpha / 255.0 : 1.0); });
  }

  bool set_zoom_impl(std::string_view label, double factor) override {
    return act(label, [factor](HostWindow& w) { webkit_web_view_set_zoom_level(w.view, factor); });
  }

  std::optional<std::string> current_url_impl(std::string_view label) const override {
    return call<std::optional<std::string>>(
        [&]() -> std::optional<std::string> {
          const HostWindow* w = find(label);
          if (w == nullptr) return std::nullopt;
          return address_of(*w);
        },
        std::nullopt);
  }

  bool make_tool_popup_impl(std::string_view label, std::int32_t edge) override {
    return act(label, [edge](HostWindow& w) {
      // Remembered so that each later move keeps this window outside the manager's care, and so
      // that raise_topmost_impl does not treat it as a window to take out.
      w.popup = true;
      gtk_window_set_type_hint(GTK_WINDOW(w.window), GDK_WINDOW_TYPE_HINT_UTILITY);
      gtk_window_set_skip_taskbar_hint(GTK_WINDOW(w.window), TRUE);
      gtk_window_set_skip_pager_hint(GTK_WINDOW(w.window), TRUE);
      gtk_window_set_resizable(GTK_WINDOW(w.window), FALSE);
      const int size = std::max(1, static_cast<int>(std::lround(edge / scale_of(w))));
      // A GTK window that cannot be resized takes its size from its size request, so the request
      // is what fixes the square. An edge of 128 at scale 2 asks for 64.
      gtk_widget_set_size_request(w.window, size, size);
      gtk_window_resize(GTK_WINDOW(w.window), size, size);
      // The target stays the same; the call is made for its second argument, which takes the
      // window out of the manager's care.
      w.care->move(w.care->target(), true);
      // The flag keeps a repeated call from setting up the round shape twice.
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
          // This frees the list cells alone; the windows in the list belong to GTK.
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
          const HostWindow* w = find(label);
          if (w == nullptr) return std::nullopt;
          GdkWindow* gdk = gtk_widget_get_window(w->window);
          if (gdk == nullptr) return std::nullopt;
          GdkDisplay* display = gdk_display_get_default();
          GdkMonitor* monitor = nullptr;
          // GDK still knows the old place of a window on its way, so the centre of its target
          // decides. A target x of 1900 with a width of 452 has its centre at 2126, which is past
          // a first monitor 1920 wide.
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
          // X11 can be set up without a primary monitor, so an empty result is normal here and
          // callers need a fallback, as monitor_work_area has.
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
          // This asks for the pointer's state at this moment instead of following events, so a
          // button pressed over another program's window counts as well.
          gdk_device_get_state(pointer, gdk_get_default_root_window(), nullptr, &mask);
          return (mask & GDK_BUTTON1_MASK) != 0;
        },
        false);
  }

  void emit_impl(std::string_view event, const Json& payload) override {
    // Name and payload are copied because the task may run after the caller has returned, when the
    // viewed text could be gone. On the loop thread the delivery happens before this returns.
    post_impl([this, name = std::string(event), payload](Host&) {
      for (const auto& [label, w] : windows_) deliver_event(w->view, name, payload);
    });
  }

  Status create_tray_impl(TraySpec spec) override {
    return call<Status>([&]() -> Status { return build_tray(std::move(spec)); }, Error{"event loop gone"});
  }

 private:
  // WindowOwner.
  bool close_requested(const std::string& label) override {
    // Without a handler the answer is false, which does not cancel the close.
    return options_.on_close && options_.on_close(*this, label);
  }

  bool navigation_allowed(const std::string& url) const override {
    // With no filter set, every navigation is allowed.
    return !options_.navigation_filter || options_.navigation_filter(url);
  }

  void open_outside(const std::string& url) const override {
    if (options_.open_outside) options_.open_outside(url);
  }

  void page_call(HostWindow& from, const std::string& command, const Json& args, const PageReply& answer) override {
    // The built-in commands come first, so the handler is not asked about their names.
    if (run_builtin_command(from, command, args, answer, windows_)) return;
    // The handler has to reply before it returns, since the reply function writes to this local.
    // If it accepts the command without replying, the page gets null, so its call does not stay
    // open.
    bool answered = false;
    auto once = [&answered, answer](Result<Json> result) {
      answered = true;
      answer(std::move(result));
    };
    if (!options_.on_command || !options_.on_command(*this, from.label, command, args, once)) {
      answer(Error{"command " + command + " not found"});
    } else if (!answered) {
      answer(Json(nullptr));
    }
  }

  // Runs fn on the event-loop thread and hands back its result, or the fallback when the loop is
  // gone. The caller waits for the answer, which is why the functions passed in may capture its
  // locals by reference.
  template <class T, class F>
  T call(F&& fn, T fallback) const {
    return loop_.call<T>(std::forward<F>(fn), std::move(fallback));
  }

  // Gives nothing for an unknown label, and also for a window without a GdkWindow, which GTK
  // creates only when the widget is realised. Otherwise fn gets a valid GdkWindow and the scale
  // for converting logical units to physical pixels.
  template <class T, class F>
  std::optional<T> read(std::string_view label, F&& fn) const {
    return call<std::optional<T>>(
        [&]() -> std::optional<T> {
          const HostWindow* w = find(label);
          if (w == nullptr) return std::nullopt;
          GdkWindow* gdk = gtk_widget_get_window(w->window);
          if (gdk == nullptr) return std::nullopt;
          return fn(*w, gdk, scale_of(*w));
        },
        std::nullopt);
  }

  // True means that the window was found and fn ran, not that the change took effect. Unlike read,
  // this does not check for a GdkWindow, so an fn that needs one must test for it, as
  // raise_topmost_impl does.
  template <class F>
  bool act(std::string_view label, F&& fn) {
    return call<bool>(
        [&] {
          HostWindow* w = find(label);
          if (w == nullptr) return false;
          fn(*w);
          return true;
        },
        false);
  }

  // Where the window is on its way to: an unmapped window that the manager will place shows
  // there, and a move of it reaches the X server only once the manager has passed it on.
  static bool at_target(const HostWindow& w) {
    return w.care->in_transit() || (!w.care->unmanaged() && !gtk_widget_get_mapped(w.window));
  }

  static Monitor describe(GdkMonitor* monitor) {
    GdkRectangle full{}, work{};
    gdk_monitor_get_geometry(monitor, &full);
    gdk_monitor_get_workarea(monitor, &work);
    // GDK reports monitors in logical units, so each one is multiplied by its own scale: 1920 x
    // 1080 at scale 2 becomes 3840 x 2160.
    const double s = gdk_monitor_get_scale_factor(monitor);
    return Monitor{Rect{full.x * s, full.y * s, full.width * s, full.height * s},
                   Rect{work.x * s, work.y * s, work.width * s, work.height * s}, s};
  }

  // A shown window kept over a full-screen game goes back into the manager's care.
  static bool back_into_care(HostWindow& w) {
    // The result tells focus_window whether a change of care has just begun, in which case it has
    // to wait with the focus.
    if (!w.kept_over_game) return false;
    w.kept_over_game = false;
    w.care->move(w.care->target(), false);
    return true;
  }

  static void focus_window(HostWindow& w) {
    // Asked for by the player: the manager gives it the focus once it has it in its care.
    if (back_into_care(w)) {
      w.focus_on_arrival = true;
      return;
    }
    // This test must follow back_into_care: a window kept over a full-screen one is unmanaged too
    // and would be turned away here without its focus. Other windows outside the manager's care
    // are left unfocused.
    if (w.care->unmanaged() || w.care->releasing()) return;
    // Activation needs a mapped window that has arrived, so until then the wish is kept in the
    // flag.
    if (w.care->in_transit() || !gtk_widget_get_mapped(w.window)) {
      w.focus_on_arrival = true;
      return;
    }
    activate_window(w.window, GTK_WIDGET(w.view));
  }

  // A parked window, the popups and a window kept over a full-screen game stay outside the window
  // manager's care (see WindowCare).
  static void move(HostWindow& w, std::int32_t x, std::int32_t y) {
    const double s = scale_of(w);
    // Physical positions are rounded to the nearest logical unit, so an x of 905 at scale 2
    // becomes 453.
    const LogicalPoint to{static_cast<int>(std::lround(x / s)), static_cast<int>(std::lround(y / s))};
    // Parking ends the stay over a full-screen window. If the flag survived, the next move back
    // onto the screen would leave the window unmanaged.
    if (is_parked_x(x)) w.kept_over_game = false;
    w.care->move(to, w.popup || is_parked_x(x) || w.kept_over_game);
  }

  HostWindow* find(std::string_view label) const { return find_window(windows_, label); }

  // The page the window shows, or waits to load; a view whose page process ended has lost its
  // address but keeps its history.
  std::optional<std::string> address_of(const HostWindow& w) const {
    // An address still held back for this view wins, because the view itself may yet report an
    // older one or none.
    if (auto held = pages_.held_url(w.view)) return held;
    const char* uri = webkit_web_view_get_uri(w.view);
    if (uri != nullptr && *uri != '\0') return std::string(uri);
    WebKitBackForwardListItem* item =
        webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(w.view));
    const char* last = item ? webkit_back_forward_list_item_get_uri(item) : nullptr;
    // With no history either there is no address, and the handler for a lost page process then
    // falls back to about:blank.
    if (last == nullptr) return std::nullopt;
    return std::string(last);
  }

  Status add_window(const WindowSpec& spec) {
    // Refused before anything is built: emplace keeps the existing entry for a duplicate label, so
    // a second window would be built for nothing.
    if (find(spec.label) != nullptr) return Error{"window exists: " + spec.label};
    auto w = build_window(spec, *this, port_, pages_);
    if (!w) return w.error();
    // The window enters the map only after a successful build, so a failed one leaves the label
    // free for another try.
    windows_.emplace(spec.label, std::move(*w));
    return ok_status();
  }

  Status build_tray(TraySpec spec) {
    auto tray = make_gtk_tray(std::move(spec), session_tray_kind());
    if (!tray) return tray.error();
    // A tray already in place is replaced only once the new one exists; when making it fails, the
    // old one stays.
    tray_ = std::move(*tray);
    return ok_status();
  }

  // Must stay declared before pages_, whose constructor argument is read from it; members are
  // initialised in the order of their declaration.
  HostOptions options_;
  LoopBridge loop_;
  std::uint16_t port_ = 0;
  PageProcess pages_;
  // Belongs to the event-loop thread. New code should reach it through call, read, act or a posted
  // task.
  HostWindows windows_;
  std::unique_ptr<GtkTray> tray_;
  // Atomic because an exit can be requested from another thread, while run_impl reads the code on
  // the loop thread.
  std::atomic<int> exit_code_{0};
};

}  // namespace

Result<std::unique_ptr<Host>> make_host(HostOptions options) {
  // Global positions, parking and pointer state need X11.
  gdk_set_allowed_backends("x11");
  // GDK honours the backend choice above only when it is made before GTK is initialised. The
  // program's own arguments are not passed on, so GTK options on the command line have no effect
  // here.
  int argc = 0;
  char** argv = nullptr;
  // Unlike gtk_init, this check returns when no display can be opened instead of ending the
  // process, so the caller gets an error it can handle.
  if (!gtk_init_check(&argc, &argv)) return Error{"no display", ErrorKind::unavailable};
  return std::unique_ptr<Host>(std::make_unique<GtkHost>(std::move(options)));
}

}  // namespace qz::host
