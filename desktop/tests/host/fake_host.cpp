/*
 * Implements the host interface in memory, so window code can run without a desktop. Windows are
 * records in a map by label: the calls look one up under the lock, then read or change its fields,
 * and report failure for an unknown label. Effects outside a window, such as events, delayed
 * tasks, tray and exit code, are stored for tests to inspect. Failure flags let a test make chosen
 * calls fail. Immediate tasks run inside the post call, while delayed ones wait for
 * run_later_tasks.
 */
#include "fake_host.h"

namespace qz::testing {

using host::Monitor;
using host::Point;
using host::Rect;
using host::Size;

// Width and height are those of the work area; the full area is 40 taller at the bottom. The
// default 1920 by 1040 thus belongs to a 1920 by 1080 monitor.
Monitor monitor(double x, double y, double w, double h, double scale) {
  return Monitor{Rect{x, y, w, h + 40}, Rect{x, y, w, h}, scale};
}

FakeHost::FakeHost() { monitor_list = {monitor(0, 0, 1920, 1040)}; }

FakeWindow& FakeHost::add(const std::string& label, Point client, Size size, bool visible) {
  std::lock_guard guard(lock);
  // Creates the record or reuses the one under this label; reuse keeps the fields not set below.
  // The returned reference is used after the lock is released and is valid until the label is
  // erased.
  FakeWindow& w = windows[label];
  w.client = client;
  w.size = size;
  w.visible = visible;
  return w;
}

std::vector<std::string> FakeHost::event_names() const {
  std::lock_guard guard(lock);
  std::vector<std::string> names;
  for (const auto& e : events) names.push_back(e.first);
  return names;
}

// Takes no lock itself: the callers here hold it already and must keep it while they use the
// pointer.
FakeWindow* FakeHost::find(std::string_view label) {
  const auto it = windows.find(std::string(label));
  return it == windows.end() ? nullptr : &it->second;
}
const FakeWindow* FakeHost::find(std::string_view label) const {
  const auto it = windows.find(std::string(label));
  return it == windows.end() ? nullptr : &it->second;
}

bool FakeHost::post_impl(std::function<void(host::Host&)> task) {
  // Runs at once on the caller's thread, with the lock not taken, because the task calls back into
  // methods that take it.
  task(*this);
  return true;
}

bool FakeHost::post_later_impl(std::chrono::milliseconds delay, std::function<void(host::Host&)> task) {
  std::lock_guard guard(lock);
  // The delay is kept for tests to check and is never waited for.
  later.emplace_back(delay, std::move(task));
  return true;
}

void FakeHost::run_later_tasks() {
  std::vector<std::pair<std::chrono::milliseconds, std::function<void(host::Host&)>>> due;
  {
    std::lock_guard guard(lock);
    // Taken out under the lock but run without it, so tasks can call the host. Whatever they post
    // later goes into the emptied queue and waits for the next run. Order is that of posting;
    // delays are ignored.
    due.swap(later);
  }
  for (auto& [delay, task] : due) task(*this);
}

int FakeHost::run_impl(const std::function<void()>& on_exit) {
  // There is no loop to wait in. The callback runs before the lock is taken and may still request
  // an exit, whose code is then returned; without one the result is 0.
  if (on_exit) on_exit();
  std::lock_guard guard(lock);
  return exit_code.value_or(0);
}

void FakeHost::request_exit_impl(int code) {
  std::lock_guard guard(lock);
  exit_code = code;
}

Status FakeHost::create_window_impl(const host::WindowSpec& spec) {
  std::lock_guard guard(lock);
  // A label in use fails like a forced failure, and in both cases nothing is recorded.
  if (create_fails || find(spec.label)) return Error{"cannot build"};
  created.push_back(spec);
  FakeWindow& w = windows[spec.label];
  // The spec's size is stored as it is, without applying a scale.
  w.size = Size{spec.inner_size.width, spec.inner_size.height};
  w.url = spec.url;
  w.topmost = spec.always_on_top;
  return ok_status();
}

bool FakeHost::has_window_impl(std::string_view label) const {
  std::lock_guard guard(lock);
  return find(label) != nullptr;
}

std::optional<Point> FakeHost::client_position_impl(std::string_view label) const {
  std::lock_guard guard(lock);
  const FakeWindow* w = find(label);
  if (!w) return std::nullopt;
  return w->client;
}

std::optional<Point> FakeHost::frame_position_impl(std::string_view label) const {
  std::lock_guard guard(lock);
  const FakeWindow* w = find(label);
  if (!w) return std::nullopt;
  // The inverse of set_frame_position_impl: with a client at 100, 100 and an offset of 8, 30 the
  // frame is at 92, 70, and setting 92, 70 gives the client 100, 100 back.
  return Point{w->client.x - w->frame_offset.x, w->client.y - w->frame_offset.y};
}

std::optional<Size> FakeHost::client_size_impl(std::string_view label) const {
  std::lock_guard guard(lock);
  const FakeWindow* w = find(label);
  if (!w || w->size_fails) return std::nullopt;
  return w->size;
}

std::optional<double> FakeHost::scale_factor_impl(std::string_view label) const {
  std::lock_guard guard(lock);
  const FakeWindow* w = find(label);
  if (!w || w->scale_fails) return std::nullopt;
  return w->scale;
}

std::optional<bool> FakeHost::is_minimized_impl(std::string_view label) const {
  std::lock_guard guard(lock);
  const FakeWindow* w = find(label);
  if (!w) return std::nullopt;
  return w->minimized;
}

std::optional<bool> FakeHost::is_visible_impl(std::string_view label) const {
  std::lock_guard guard(lock);
  const FakeWindow* w = find(label);
  if (!w) return std::nullopt;
  return w->visible;
}

bool FakeHost::unminimize_impl(std::string_view label) {
  std::lock_guard guard(lock);
  FakeWindow* w = find(label);
  if (!w) return false;
  w->minimized = false;
  return true;
}

bool FakeHost::show_impl(std::string_view label) {
  std::lock_guard guard(lock);
  FakeWindow* w = find(label);
  if (!w) return false;
  w->visible = true;
  return true;
}

bool FakeHost::focus_impl(std::string_view label) {
  std::lock_guard guard(lock);
  FakeWindow* w = find(label);
  if (!w) return false;
  // Cleared only once the target is known to exist, so a failed focus leaves the old one in place.
  for (auto& [name, other] : windows) other.focused = false;
  w->focused = true;
  return true;
}

bool FakeHost::set_size_logical_impl(std::string_view label, Size size) {
  std::lock_guard guard(lock);
  FakeWindow* w = find(label);
  if (!w) return false;
  // Sizes are kept in physical pixels: a logical width of 400 at scale 1.5 becomes 600. Unlike the
  // physical setter, this adds nothing to physical_sizes.
  w->size = Size{size.width * w->scale, size.height * w->scale};
  return true;
}

bool FakeHost::set_size_physical_impl(std::string_view label, Size size) {
  std::lock_guard guard(lock);
  FakeWindow* w = find(label);
  if (!w) return false;
  w->size = size;
  w->physical_sizes.push_back(size);
  return true;
}

bool FakeHost::set_frame_position_impl(std::string_view label, std::int32_t x, std::int32_t y) {
  std::lock_guard guard(lock);
  FakeWindow* w = find(label);
  if (!w) return false;
  w->client = Point{x + w->frame_offset.x, y + w->frame_offset.y};
  return true;
}

bool FakeHost::set_always_on_top_impl(std::string_view label, bool on) {
  std::lock_guard guard(lock);
  FakeWindow* w = find(label);
  if (!w) return false;
  w->topmost = on;
  return true;
}

bool FakeHost::raise_topmost_impl(std::string_view label) {
  std::lock_guard guard(lock);
  FakeWindow* w = find(label);
  if (!w) return false;
  // Counted apart from the topmost flag, which stays as it was.
  ++w->raises;
  return true;
}

bool FakeHost::set_alpha_impl(std::string_view label, std::optional<std::uint8_t> alpha) {
  std::lock_guard guard(lock);
  FakeWindow* w = find(label);
  if (!w) return false;
  // No value is stored as such and stands for a window without transparency.
  w->alpha = alpha;
  return true;
}

bool FakeHost::set_zoom_impl(std::string_view label, double factor) {
  std::lock_guard guard(lock);
  FakeWindow* w = find(label);
  if (!w) return false;
  w->zoom = factor;
  return true;
}

std::optional<std::string> FakeHost::current_url_impl(std::string_view label) const {
  std::lock_guard guard(lock);
  const FakeWindow* w = find(label);
  // A window without a URL answers the same as a missing window.
  if (!w || w->url.empty()) return std::nullopt;
  return w->url;
}

bool FakeHost::make_tool_popup_impl(std::string_view label, std::int32_t edge) {
  std::lock_guard guard(lock);
  FakeWindow* w = find(label);
  if (!w) return false;
  w->popup_edge = edge;
  // The popup is a square of this edge, taken as physical pixels without the scale.
  w->size = Size{static_cast<double>(edge), static_cast<double>(edge)};
  return true;
}

void FakeHost::hide_stray_windows_impl() {
  std::lock_guard guard(lock);
  ++stray_passes;
}

std::optional<std::vector<Monitor>> FakeHost::monitors_impl() const {
  std::lock_guard guard(lock);
  // A failed query gives no value, which callers can tell from an empty list.
  if (monitors_fail) return std::nullopt;
  return monitor_list;
}

// The monitor holding the window's centre, else the first one.
std::optional<Monitor> FakeHost::nearest_monitor_impl(std::string_view label) const {
  std::lock_guard guard(lock);
  const FakeWindow* w = find(label);
  if (!w || monitors_fail || monitor_list.empty()) return std::nullopt;
  const double cx = w->client.x + w->size.width / 2, cy = w->client.y + w->size.height / 2;
  for (const Monitor& m : monitor_list) {
    // Right and bottom edges are excluded, so a centre at x = 1920 belongs to the neighbour that
    // starts there and not to both monitors.
    if (m.full.x <= cx && cx < m.full.x + m.full.width && m.full.y <= cy && cy < m.full.y + m.full.height) return m;
  }
  // A parked window ends here: at x = -30000 and 452 wide its centre is -29774, on no monitor.
  return monitor_list.front();
}

std::optional<Monitor> FakeHost::primary_monitor_impl() const {
  std::lock_guard guard(lock);
  if (monitors_fail || monitor_list.empty()) return std::nullopt;
  // The first in the list counts as primary, so tests choose it by order.
  return monitor_list.front();
}

void FakeHost::emit_impl(std::string_view event, const Json& payload) {
  std::lock_guard guard(lock);
  events.emplace_back(std::string(event), payload);
}

Status FakeHost::create_tray_impl(host::TraySpec spec) {
  std::lock_guard guard(lock);
  // Fails before the spec is stored, so an earlier tray stays untouched.
  if (tray_fails) return Error{"no tray"};
  tray = std::move(spec);
  return ok_status();
}

}  // namespace qz::testing
