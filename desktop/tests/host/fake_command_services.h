#pragma once
// What the window commands work with, as stand-ins: links are recorded and count as opened at the
// first try; the keep-on-top keeper is a real one (its thread ends with the object); voice input
// and the hotkeys are the do-nothing defaults.

#include <string>
#include <vector>

#include "host/window_commands.h"

namespace qz::testing {

class FakeCommandServices {
 public:
  FakeCommandServices() = default;
  FakeCommandServices(const FakeCommandServices&) = delete;
  FakeCommandServices& operator=(const FakeCommandServices&) = delete;

  std::vector<std::string> opened;  // every URL the opener was asked for
  host::ExternalLinks links{[this](const std::string& url, const std::function<void(bool)>& done) {
    opened.push_back(url);
    done(true);
  }};
  host::TopmostKeeper keeper;
  host::VoiceControl voice;
  host::HotkeyServices hotkeys;
  host::CommandServices services{links, keeper, voice, hotkeys};
};

}  // namespace qz::testing
