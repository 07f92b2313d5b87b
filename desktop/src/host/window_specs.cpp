/*
 * Describes the three windows as plain data, without creating any. All of them start always on
 * top; the bubble and the memo also stay off the taskbar and take no focus when shown.
 */
#include "host/window_specs.h"

#include "host/geometry.h"

namespace qz::host {

WindowSpec main_window_spec(const std::string& base) {
  return {.label = std::string(kMain),
          .url = base + "/ui/?host=qt",
          .title = "Zumbrix5 AI",
          .inner_size = {452, 720},
          .min_size = Size{320, 360},
          .resizable = true,
          .always_on_top = true,
          .background = Rgba{9, 9, 13, 255},
          .shadow = true};
}

// The 56 here is the bubble's edge that shrink and style_bubble_window also reckon with, so the
// three must change together.
WindowSpec bubble_window_spec(const std::string& base) {
  return {.label = std::string(kBubble),
          .url = base + "/desk/bubble.html",
          .title = "Zumbrix5 AI",
          .inner_size = {56, 56},
          .resizable = false,
          .always_on_top = true,
          .transparent = true,
          .skip_taskbar = true,
          .focus_on_show = false};
}

// Takes the complete page address, unlike the other two, which append their own path to a base.
WindowSpec memo_window_spec(const std::string& url) {
  return {.label = std::string(kMemo),
          .url = url,
          .title = "Памятка · Zumbrix5 AI",
          .inner_size = {720, 520},
          .min_size = Size{300, 200},
          .resizable = true,
          .always_on_top = true,
          .skip_taskbar = true,
          .focus_on_show = false,
          .shadow = true,
          .overlay = true};
}

}  // namespace qz::host
