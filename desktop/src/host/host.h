#pragma once
// The desktop host: windows with web views, the event loop, monitors, the tray and the page
// channel. The rest of the program sees only this interface; one backend per platform.
//
// Window operations address a window by its label and run on the event-loop thread; a
// backend marshals calls made from other threads and makes reads wait for their answer.
// Every position and size is in physical pixels unless a name says logical.

#include <cstdint>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_text.h"
#include "common/result.h"
#include "host/window_memory.h"

namespace qz::host {

struct Point {
  double x = 0;
  double y = 0;
};

struct Size {
  double width = 0;
  double height = 0;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct Monitor {
  Rect full;
  Rect work;
  double scale = 1;
};

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct WindowSpec {
  std::string label;
  std::string url;
  std::string title;
  Size inner_size;                 // logical
  std::optional<Size> min_size;    // logical
  bool resizable = true;
  bool always_on_top = false;
  bool transparent = false;
  std::optional<Rgba> background;
  bool skip_taskbar = false;
  bool focus_on_show = true;  // focused when it is first shown
  bool shadow = false;
  // Floats above every other window, a focused full-screen one included, and never takes the focus.
  bool overlay = false;
};

// One item of the tray menu; an empty id is a separator.
struct TrayItem {
  std::string id;
  std::string caption;
};

struct TrayEvent {
  enum class Kind { click, double_click, enter, move, leave };
  enum class Button { left, right, middle };
  Kind kind = Kind::click;
  Button button = Button::left;
  bool released = true;
};

struct TraySpec {
  std::string tooltip;
  std::vector<TrayItem> menu;
  std::function<void(std::string_view id)> on_menu;        // event-loop thread
  std::function<void(const TrayEvent& event)> on_event;    // event-loop thread
};

class Host {
 public:
  virtual ~Host() = default;

  // Event loop.
  // Runs `task` on the event-loop thread; at once when called there. False when the loop is gone.
  bool post(std::function<void(Host&)> task) { return post_impl(std::move(task)); }
  // Runs `task` on the event-loop thread once `delay` has passed, never at once, even when
  // called there. False when the loop is gone.
  bool post_later(std::chrono::milliseconds delay, std::function<void(Host&)> task) {
    return post_later_impl(delay, std::move(task));
  }
  bool on_loop_thread() const { return on_loop_thread_impl(); }
  // Runs the event loop on this thread until an exit is requested; `on_exit` runs first after the
  // loop ends. Returns the exit code.
  int run(const std::function<void()>& on_exit) { return run_impl(on_exit); }
  // Calls `handler` on the event-loop thread whenever the file descriptor is readable.
  void watch_fd(int fd, std::function<void()> handler) { watch_fd_impl(fd, std::move(handler)); }
  // Pages of this port only get the channel; call before the first window is built.
  void set_port(std::uint16_t port) { set_port_impl(port); }
  // Ends the event loop with this exit code (the exit hook runs first).
  void request_exit(int code) { request_exit_impl(code); }

  // Windows.
  Status create_window(const WindowSpec& spec) { return create_window_impl(spec); }
  bool has_window(std::string_view label) const { return has_window_impl(label); }
  std::optional<Point> client_position(std::string_view label) const { return client_position_impl(label); }
  std::optional<Point> frame_position(std::string_view label) const { return frame_position_impl(label); }
  std::optional<Size> client_size(std::string_view label) const { return client_size_impl(label); }
  std::optional<double> scale_factor(std::string_view label) const { return scale_factor_impl(label); }
  std::optional<bool> is_minimized(std::string_view label) const { return is_minimized_impl(label); }
  std::optional<bool> is_visible(std::string_view label) const { return is_visible_impl(label); }
  bool unminimize(std::string_view label) { return unminimize_impl(label); }
  bool show(std::string_view label) { return show_impl(label); }
  bool focus(std::string_view label) { return focus_impl(label); }
  bool set_size_logical(std::string_view label, Size size) { return set_size_logical_impl(label, size); }
  bool set_size_physical(std::string_view label, Size size) { return set_size_physical_impl(label, size); }
  bool set_frame_position(std::string_view label, std::int32_t x, std::int32_t y) {
    return set_frame_position_impl(label, x, y);
  }
  bool set_always_on_top(std::string_view label, bool on) { return set_always_on_top_impl(label, on); }
  // Puts the window at the top of the z-order again, without focus or activation.
  bool raise_topmost(std::string_view label) { return raise_topmost_impl(label); }
  // Window alpha 0..255; nothing makes the window opaque again.
  bool set_alpha(std::string_view label, std::optional<std::uint8_t> alpha) { return set_alpha_impl(label, alpha); }
  bool set_zoom(std::string_view label, double factor) { return set_zoom_impl(label, factor); }
  std::optional<std::string> current_url(std::string_view label) const { return current_url_impl(label); }
  // A frameless, task-bar-less pop-up square of `edge` physical pixels (the bubble).
  bool make_tool_popup(std::string_view label, std::int32_t edge) { return make_tool_popup_impl(label, edge); }
  // Hides minimised windows of this process that are none of the program's windows.
  void hide_stray_windows() { hide_stray_windows_impl(); }

  // Monitors, in the system's order.
  std::optional<std::vector<Monitor>> monitors() const { return monitors_impl(); }
  std::optional<Monitor> nearest_monitor(std::string_view label) const { return nearest_monitor_impl(label); }
  std::optional<Monitor> primary_monitor() const { return primary_monitor_impl(); }

  // Input.
  bool left_button_held() const { return left_button_held_impl(); }

  // Pages: an event with its JSON payload to every window's page.
  void emit(std::string_view event, const Json& payload) { emit_impl(event, payload); }

  // Tray icon and menu.
  Status create_tray(TraySpec spec) { return create_tray_impl(std::move(spec)); }

  // What the program remembers of these windows; any thread, under its locks.
  WindowMemory& memory() { return memory_; }

 protected:
  virtual bool post_impl(std::function<void(Host&)> task) = 0;
  virtual bool post_later_impl(std::chrono::milliseconds delay, std::function<void(Host&)> task) = 0;
  virtual bool on_loop_thread_impl() const = 0;
  virtual int run_impl(const std::function<void()>& on_exit) = 0;
  virtual void watch_fd_impl(int fd, std::function<void()> handler) = 0;
  virtual void set_port_impl(std::uint16_t port) = 0;
  virtual void request_exit_impl(int code) = 0;
  virtual Status create_window_impl(const WindowSpec& spec) = 0;
  virtual bool has_window_impl(std::string_view label) const = 0;
  virtual std::optional<Point> client_position_impl(std::string_view label) const = 0;
  virtual std::optional<Point> frame_position_impl(std::string_view label) const = 0;
  virtual std::optional<Size> client_size_impl(std::string_view label) const = 0;
  virtual std::optional<double> scale_factor_impl(std::string_view label) const = 0;
  virtual std::optional<bool> is_minimized_impl(std::string_view label) const = 0;
  virtual std::optional<bool> is_visible_impl(std::string_view label) const = 0;
  virtual bool unminimize_impl(std::string_view label) = 0;
  virtual bool show_impl(std::string_view label) = 0;
  virtual bool focus_impl(std::string_view label) = 0;
  virtual bool set_size_logical_impl(std::string_view label, Size size) = 0;
  virtual bool set_size_physical_impl(std::string_view label, Size size) = 0;
  virtual bool set_frame_position_impl(std::string_view label, std::int32_t x, std::int32_t y) = 0;
  virtual bool set_always_on_top_impl(std::string_view label, bool on) = 0;
  virtual bool raise_topmost_impl(std::string_view label) = 0;
  virtual bool set_alpha_impl(std::string_view label, std::optional<std::uint8_t> alpha) = 0;
  virtual bool set_zoom_impl(std::string_view label, double factor) = 0;
  virtual std::optional<std::string> current_url_impl(std::string_view label) const = 0;
  virtual bool make_tool_popup_impl(std::string_view label, std::int32_t edge) = 0;
  virtual void hide_stray_windows_impl() = 0;
  virtual std::optional<std::vector<Monitor>> monitors_impl() const = 0;
  virtual std::optional<Monitor> nearest_monitor_impl(std::string_view label) const = 0;
  virtual std::optional<Monitor> primary_monitor_impl() const = 0;
  virtual bool left_button_held_impl() const = 0;
  virtual void emit_impl(std::string_view event, const Json& payload) = 0;
  virtual Status create_tray_impl(TraySpec spec) = 0;

 private:
  WindowMemory memory_;
};

}  // namespace qz::host
