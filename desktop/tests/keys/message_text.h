/*
 * Visits the message variant with an overload for each kind of message, so a kind that fits none
 * of them stops the build. The pass tests compare the texts word for word, so a new wording here
 * needs the same change in their tables.
 */
#pragma once
// Hotkey messages as short texts, so that tables of expected messages read plainly.

#include <string>

#include "keys/hotkey_message.h"

namespace qz::keys {

inline std::string message_text(const HotkeyMessage& message) {
  struct Text {
    std::string operator()(std::monostate) const { return "none"; }
    std::string operator()(const TalkMessage& m) const { return m.pressed ? "talk down" : "talk up"; }
    std::string operator()(const CollapseMessage&) const { return "collapse"; }
    std::string operator()(const MemoMessage&) const { return "memo"; }
    std::string operator()(const CaptureProgress& m) const { return "progress " + m.kind + " " + m.spec; }
    std::string operator()(const CaptureDone& m) const { return "done " + m.kind + " " + m.spec; }
    // `kept` is the spec still in force, not the combination that was refused.
    std::string operator()(const CaptureRefused& m) const {
      return "refused " + m.kind + " " + m.kept + " taken by " + m.taken_by;
    }
  };
  return std::visit(Text{}, message);
}

}  // namespace qz::keys
