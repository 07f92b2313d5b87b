#pragma once
// The windowed program's three windows as the X server shows them, and the variables of a
// windowed run, for the tests that drive the built program.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/running_server.h"
#include "x_session.h"

namespace qz::testing {

// Near the avatar's centre in the main page's header, and the main window's background.
constexpr int kAvatarX = 26;
constexpr int kAvatarY = 24;
constexpr unsigned long kMainBackground = 0x09090d;

struct Windows {
  std::optional<XWindowInfo> main, bubble, memo;
};

// Found by their titles and sizes (the bubble is the one 56 logical pixels wide at the
// toolkit's scale `scale`).
Windows look(const XSession& x, int scale = 1);
std::string describe(const Windows& w);

// A left click at a point of the screen.
void click(const XSession& x, int px, int py);

// Clicks the avatar of the main window at `main` and answers the bubble once it shows.
std::optional<XWindowInfo> collapse_from(const XSession& x, const XWindowInfo& main);

// The session's variables with the law data and application folders, no update check and a free port.
std::vector<std::pair<std::string, std::string>> program_env(const XSession& x, const TempDir& data,
                                                             const TempDir& root);

}  // namespace qz::testing
