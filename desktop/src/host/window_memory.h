#pragma once
// What the program remembers of its windows between steps: the layout the collapse and expand
// steps share, and where the player left the memo window. Each host holds one for its windows.

#include <mutex>
#include <optional>

namespace qz::host {

struct WindowLayout {
  double zoom_factor = 1.0;
  std::optional<double> main_height;  // logical pixels
  double avatar_x = 0;                // page pixels
  bool anchor_right = false;
};

struct LockedLayout {
  std::mutex lock;
  WindowLayout value;
};

// The memo window's place on a screen before it was last parked.
struct MemoPosition {
  std::mutex lock;
  bool present = false;
  double x = 0;
  double y = 0;
};

struct WindowMemory {
  LockedLayout layout;
  MemoPosition memo;
};

}  // namespace qz::host
