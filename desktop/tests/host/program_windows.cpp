#include "program_windows.h"

#include "support/eventually.h"

namespace qz::testing {

Windows look(const XSession& x, int scale) {
  Windows seen;
  for (const auto& w : find_windows(x.display(), "Zumbrix5 AI")) {
    if (w.width == 56 * scale) {
      seen.bubble = w;
    } else if (w.width > 100) {
      seen.main = w;
    }
  }
  for (const auto& w : find_windows(x.display(), "Памятка · Zumbrix5 AI")) {
    if (w.width > 1) seen.memo = w;
  }
  return seen;
}

std::string describe(const Windows& w) {
  auto one = [](const std::optional<XWindowInfo>& i) {
    return i ? std::to_string(i->x) + "," + std::to_string(i->y) + (i->mapped ? "" : " unmapped") : "missing";
  };
  return "main " + one(w.main) + ", bubble " + one(w.bubble) + ", memo " + one(w.memo);
}

void click(const XSession& x, int px, int py) {
  pointer_to(x.display(), px, py);
  left_button(x.display(), true);
  left_button(x.display(), false);
}

std::optional<XWindowInfo> collapse_from(const XSession& x, const XWindowInfo& main) {
  std::optional<XWindowInfo> bubble;
  const auto collapsed = [&] {
    const Windows w = look(x);
    if (!window_parked(w.main) || !window_on_screen(w.bubble)) return false;
    bubble = w.bubble;
    return true;
  };
  click(x, main.x + kAvatarX, main.y + kAvatarY);
  // On a loaded machine a click that comes while the window is being shown again can be lost;
  // a player clicks once more, and so does the test, unless the collapse has begun.
  if (!eventually(10, collapsed) && !window_parked(look(x).main)) {
    click(x, main.x + kAvatarX, main.y + kAvatarY);
    eventually(30, collapsed);
  }
  return bubble;
}

std::vector<std::pair<std::string, std::string>> program_env(const XSession& x, const TempDir& data,
                                                             const TempDir& root) {
  auto vars = x.env();
  vars.emplace_back("QZ_DESK_DATA", data.path().string());
  vars.emplace_back("QZ_APP_ROOT", root.path().string());
  vars.emplace_back("QZ_NO_UPDATE", "1");
  vars.emplace_back("QZ_PORT", "0");
  return vars;
}

}  // namespace qz::testing
