/*
 * Turns the host's optional readings into plain placement values, so that callers get a usable
 * rectangle, scale or work area even when a read fails. Moves go the other way: a wanted client
 * position becomes a frame position, which is rounded and clamped before it reaches the host.
 */
#include "host/geometry.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace qz::host {

Rect window_rect(const Host& host, std::string_view label) {
  const Point pos = host.client_position(label).value_or(Point{0, 0});
  const double scale = host.scale_factor(label).value_or(1.0);
  const Size size = host.client_size(label).value_or(Size{452 * scale, 720 * scale});
  return Rect{pos.x, pos.y, size.width, size.height};
}

double scale_or_one(const Host& host, std::string_view label) { return host.scale_factor(label).value_or(1.0); }

std::int32_t to_pixel(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  // The limits are compared as doubles before the cast, because casting an out-of-range double to
  // an integer is undefined.
  if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(rounded);
}

void move_window_outer(Host& host, std::string_view label, double x, double y) {
  double dx = 0, dy = 0;
  const auto client = host.client_position(label);
  const auto frame = host.frame_position(label);
  // With the client at (108, 130) and the frame at (100, 100), a target of (500, 400) sends the
  // frame to (492, 370). Unless both reads succeed, the offset stays zero.
  if (client && frame) {
    dx = client->x - frame->x;
    dy = client->y - frame->y;
  }
  host.set_frame_position(label, to_pixel(x - dx), to_pixel(y - dy));
}

bool is_on_any_screen(const Host& host, const Rect& r) {
  const auto list = host.monitors();
  if (!list) return false;
  for (const Monitor& m : *list) {
    const Rect& w = m.work;
    if (r.x < w.x + w.width && w.x < r.x + r.width && r.y < w.y + w.height && w.y < r.y + r.height) return true;
  }
  return false;
}

Rect monitor_work_area(const Host& host, std::string_view label, std::optional<Point> point) {
  if (point) {
    const auto list = host.monitors();
    if (list) {
      for (const Monitor& m : *list) {
        const Rect& w = m.work;
        if (w.x <= point->x && point->x < w.x + w.width && w.y <= point->y && point->y < w.y + w.height) return w;
      }
    }
  }
  if (const auto nearest = host.nearest_monitor(label)) return nearest->work;
  if (const auto primary = host.primary_monitor()) return primary->work;
  return Rect{0, 0, 1920, 1040};
}

}  // namespace qz::host
