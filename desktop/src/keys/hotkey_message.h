#pragma once
// What the poller hands to the dispatcher for one newly pressed or released key name.

#include <string>
#include <variant>

namespace qz::keys {

struct TalkMessage {
  bool pressed = false;
  bool operator==(const TalkMessage&) const = default;
};
struct CollapseMessage {
  bool operator==(const CollapseMessage&) const = default;
};
struct MemoMessage {
  bool operator==(const MemoMessage&) const = default;
};
struct CaptureProgress {
  std::string kind;
  std::string spec;
  bool operator==(const CaptureProgress&) const = default;
};
struct CaptureDone {
  std::string kind;
  std::string spec;
  bool operator==(const CaptureDone&) const = default;
};
// A capture that ended on another action's combination: the binding of `kind` stays `kept`.
struct CaptureRefused {
  std::string kind;
  std::string kept;
  std::string taken_by;  // the action that has the combination
  bool operator==(const CaptureRefused&) const = default;
};

// std::monostate: nothing to do.
using HotkeyMessage = std::variant<std::monostate, TalkMessage, CollapseMessage, MemoMessage, CaptureProgress, CaptureDone,
                                  CaptureRefused>;

}  // namespace qz::keys
