#include "program_windows.h"

namespace qz::testing {

Windows look(const XSession& x) {
  Windows seen;
  for (const auto& w : find_windows(x.display(), "Zumbrix5 AI")) {
    if (w.width == 56) {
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
