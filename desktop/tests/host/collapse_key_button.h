#pragma once
// The collapse key button of the main page's settings screen, driven with the pointer and the
// keyboard as a player rebinds the collapse hotkey.

#include <filesystem>
#include <string>
#include <vector>

#include "x_keyboard.h"
#include "x_session.h"

namespace qz::testing {

// A combination as saved ("ctrl+space"), its keys by XKB name, pressed in this order and
// released the other way round, and the button's text while they are down ("Ctrl + Space",
// ASCII).
struct KeyCombination {
  std::string spec;
  std::vector<std::string> keys;
  std::string shown;
};

class CollapseKeyButton {
 public:
  CollapseKeyButton(const XSession& x, XKeyboard& keyboard) : x_(x), keyboard_(keyboard) {}

  // Opens the settings screen of the main window at `main` and turns it down to the button;
  // false when the button never shows.
  bool open(const XWindowInfo& main);
  // Clicks the button until it waits for keys, presses the keys (by XKB name) in this order and
  // holds them until the button shows them all, so that the hotkey thread has seen them down,
  // then lets them go the other way round. False when the button never waited or never showed
  // them.
  bool press_combination(const KeyCombination& combination);
  // Clicks the button until it waits for keys; false when it never does.
  bool start_waiting();
  // Clicks the settings button again, which leaves the screen, until the key button is gone.
  bool leave();
  // Whether the button waits for keys (its border is pink then).
  bool waiting() const;
  // Whether the waiting button's text has the combination's width.
  bool shows(const KeyCombination& combination) const;

 private:
  const XSession& x_;
  XKeyboard& keyboard_;
  XWindowInfo main_;
};


// ctrl+space, ctrl+enter and shift+space: the Space or Enter in them would click a focused button.
const std::vector<KeyCombination>& space_and_enter_combinations();

// The collapse hotkey saved in overlay_config.json in the application root; "" when none is.
std::string saved_collapse_key(const std::filesystem::path& app_root);

}  // namespace qz::testing
