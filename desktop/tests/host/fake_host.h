#pragma once
// A window host without windows: geometry, state and emitted events as plain data.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"

namespace qz::testing {

struct FakeWindow {
  host::Point client;        // client area's top-left corner, physical
  host::Point frame_offset;  // client position minus frame position
  host::Size size{452, 720};
  double scale = 1;
  bool minimized = false;
  bool visible = false;
  bool focused = false;
  bool topmost = false;
  int raises = 0;
  std::optional<std::uint8_t> alpha;
  double zoom = 1;
  std::string url;
  std::optional<std::int32_t> popup_edge;
  std::vector<host::Size> physical_sizes;  // set_size_physical calls
  bool size_fails = false;
  bool scale_fails = false;
};

class FakeHost : public host::Host {
 public:
  FakeHost();

  FakeWindow& add(const std::string& label, host::Point client, host::Size size, bool visible = true);
  FakeWindow& window(const std::string& label) { return windows.at(label); }

  // State, guarded by `lock` when threads are involved.
  mutable std::recursive_mutex lock;
  std::map<std::string, FakeWindow> windows;
  std::vector<host::Monitor> monitor_list;
  bool monitors_fail = false;
  bool left_held = false;
  std::vector<std::pair<std::string, Json>> events;
  std::optional<int> exit_code;
  int stray_passes = 0;
  bool create_fails = false;
  std::vector<host::WindowSpec> created;
  std::optional<host::TraySpec> tray;
  bool tray_fails = false;

  // Tasks posted for later, with their delays, in order; run only by run_later_tasks.
  std::vector<std::pair<std::chrono::milliseconds, std::function<void(host::Host&)>>> later;
  void run_later_tasks();

  std::vector<std::string> event_names() const;

 protected:
  bool post_impl(std::function<void(host::Host&)> task) override;
  bool post_later_impl(std::chrono::milliseconds delay, std::function<void(host::Host&)> task) override;
  bool on_loop_thread_impl() const override { return true; }
  // The loop has nothing to wait for: it ends at once with the exit code asked for, 0 otherwise.
  int run_impl(const std::function<void()>& on_exit) override;
  // No descriptor becomes readable and no page asks for the port.
  void watch_fd_impl(int, std::function<void()>) override {}
  void set_port_impl(std::uint16_t) override {}
  void request_exit_impl(int code) override;
  Status create_window_impl(const host::WindowSpec& spec) override;
  bool has_window_impl(std::string_view label) const override;
  std::optional<host::Point> client_position_impl(std::string_view label) const override;
  std::optional<host::Point> frame_position_impl(std::string_view label) const override;
  std::optional<host::Size> client_size_impl(std::string_view label) const override;
  std::optional<double> scale_factor_impl(std::string_view label) const override;
  std::optional<bool> is_minimized_impl(std::string_view label) const override;
  std::optional<bool> is_visible_impl(std::string_view label) const override;
  bool unminimize_impl(std::string_view label) override;
  bool show_impl(std::string_view label) override;
  bool focus_impl(std::string_view label) override;
  bool set_size_logical_impl(std::string_view label, host::Size size) override;
  bool set_size_physical_impl(std::string_view label, host::Size size) override;
  bool set_frame_position_impl(std::string_view label, std::int32_t x, std::int32_t y) override;
  bool set_always_on_top_impl(std::string_view label, bool on) override;
  bool raise_topmost_impl(std::string_view label) override;
  bool set_alpha_impl(std::string_view label, std::optional<std::uint8_t> alpha) override;
  bool set_zoom_impl(std::string_view label, double factor) override;
  std::optional<std::string> current_url_impl(std::string_view label) const override;
  bool make_tool_popup_impl(std::string_view label, std::int32_t edge) override;
  void hide_stray_windows_impl() override;
  std::optional<std::vector<host::Monitor>> monitors_impl() const override;
  std::optional<host::Monitor> nearest_monitor_impl(std::string_view label) const override;
  std::optional<host::Monitor> primary_monitor_impl() const override;
  bool left_button_held_impl() const override { return left_held; }
  void emit_impl(std::string_view event, const Json& payload) override;
  Status create_tray_impl(host::TraySpec spec) override;

 private:
  FakeWindow* find(std::string_view label);
  const FakeWindow* find(std::string_view label) const;
};

// One monitor whose work area is the given rectangle.
host::Monitor monitor(double x, double y, double w, double h, double scale = 1);

}  // namespace qz::testing
