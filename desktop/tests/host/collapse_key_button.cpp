#include "collapse_key_button.h"

#include "common/file_bytes.h"
#include "common/json_text.h"
#include "program_windows.h"
#include "support/eventually.h"

namespace qz::testing {
namespace {

// The settings button in the header; the collapse key button once the screen is turned 10
// notches down from its top, and the row of that button's top border. The button is aligned
// right and grows to the left with its text, 7 px a character of its monospace font: its left
// border is at x = 335 with 12 characters ("Ctrl + Space") and at 307 with the waiting text.
constexpr int kSettingsX = 399;
constexpr int kSettingsY = 24;
constexpr int kScrollX = 226;
constexpr int kScrollY = 400;
constexpr int kKeyNotches = 10;
constexpr int kButtonX = 425;
constexpr int kButtonY = 566;
constexpr int kBorderY = 552;
constexpr int kTwelveCharactersLeftX = 335;
constexpr int kCharacterWidth = 7;
constexpr unsigned long kIdleBorder = 0x323236;

bool pink(unsigned long colour) { return ((colour >> 16) & 0xff) > 200 && ((colour >> 8) & 0xff) < 100; }

}  // namespace

bool CollapseKeyButton::open(const XWindowInfo& main) {
  main_ = main;
  // The page may not take the first click yet: the settings button again, until the key button shows.
  return eventually(60, [&] {
    click(x_, main_.x + kSettingsX, main_.y + kSettingsY);
    pointer_to(x_.display(), main_.x + kScrollX, main_.y + kScrollY);
    wheel(x_.display(), kKeyNotches);
    return eventually(3, [&] {
      return screen_pixel(x_.display(), main_.x + kButtonX, main_.y + kBorderY) == kIdleBorder;
    });
  });
}

bool CollapseKeyButton::waiting() const {
  const auto border = screen_pixel(x_.display(), main_.x + kButtonX, main_.y + kBorderY);
  return border && pink(*border);
}

bool CollapseKeyButton::start_waiting() {
  // Clicked again when the page did not take the click.
  return eventually(30, [&] {
    click(x_, main_.x + kButtonX, main_.y + kButtonY);
    // Off the button, which is drawn otherwise under the pointer.
    pointer_to(x_.display(), main_.x + kScrollX, main_.y + kScrollY);
    return eventually(3, [&] { return waiting(); });
  });
}

bool CollapseKeyButton::leave() {
  return eventually(30, [&] {
    click(x_, main_.x + kSettingsX, main_.y + kSettingsY);
    return eventually(3, [&] {
      const auto border = screen_pixel(x_.display(), main_.x + kButtonX, main_.y + kBorderY);
      return border && *border != kIdleBorder && !waiting();
    });
  });
}

bool CollapseKeyButton::shows(const KeyCombination& combination) const {
  const int left = kTwelveCharactersLeftX + (12 - static_cast<int>(combination.shown.size())) * kCharacterWidth;
  // Both ends from one look: the page redraws the button between two looks.
  const std::vector<unsigned long> row = screen_row(x_.display(), main_.x + left - 3, main_.y + kBorderY, 7);
  return row.size() == 7 && pink(row.back()) && !pink(row.front());
}

bool CollapseKeyButton::press_combination(const KeyCombination& combination) {
  return start_waiting() && keyboard_.hold_until(combination.keys, [&] { return shows(combination); }, 10);
}

const std::vector<KeyCombination>& space_and_enter_combinations() {
  static const std::vector<KeyCombination> combinations = {
      {"ctrl+space", {"LCTL", "SPCE"}, "Ctrl + Space"},
      {"ctrl+enter", {"LCTL", "RTRN"}, "Ctrl + Enter"},
      {"shift+space", {"LFSH", "SPCE"}, "Shift + Space"},
  };
  return combinations;
}

std::string saved_collapse_key(const std::filesystem::path& app_root) {
  const auto text = read_file_bytes(app_root / "overlay_config.json");
  const Json config = text ? Json::parse(*text, nullptr, false) : Json();
  return config.is_object() && config.contains("hotkey_collapse") && config["hotkey_collapse"].is_string()
             ? config["hotkey_collapse"].get<std::string>()
             : "";
}

}  // namespace qz::testing
