#pragma once
// The placement vocabulary shared by all window code: labels, parking and the geometry
// operations over the client area.

#include <optional>
#include <string_view>

#include "host/host.h"

namespace qz::host {

inline constexpr std::string_view kMain = "main";
inline constexpr std::string_view kBubble = "bubble";
inline constexpr std::string_view kMemo = "memo";

inline constexpr double kParkX = -30000;
inline constexpr double kParkY = -30000;
inline constexpr double kParkedLimit = -10000;

inline bool is_parked_x(double x) { return x < kParkedLimit; }

// The client area's position and size; (0, 0) and 452 x 720 logical stand in for failed reads.
Rect window_rect(const Host& host, std::string_view label);

// The scale factor of the window's monitor, 1 when it cannot be read.
double scale_or_one(const Host& host, std::string_view label);

// Moves the window so that its client area's top-left corner lands at (x, y).
void move_window_outer(Host& host, std::string_view label, double x, double y);

// Parks the window at (-30000, -30000).
inline void park_window(Host& host, std::string_view label) { move_window_outer(host, label, kParkX, kParkY); }

// True when the rectangle strictly overlaps some monitor's work area.
bool is_on_any_screen(const Host& host, const Rect& rect);

// The work area of the first monitor holding the point, else the one nearest the window,
// else the primary one, else (0, 0, 1920, 1040).
Rect monitor_work_area(const Host& host, std::string_view label, std::optional<Point> point);

// Rounds half away from zero and clamps to the signed 32-bit range; NaN gives 0.
std::int32_t to_pixel(double value);

}  // namespace qz::host
