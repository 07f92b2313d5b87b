#pragma once
// Hotkey targets that write down every call, in order.

#include <mutex>
#include <string>
#include <vector>

#include "keys/hotkey_actions.h"

namespace qz::keys {

class RecordingTargets final : public HotkeyTargets {
 public:
  void ensure_main_visible() override { add("main visible"); }
  void collapse_action() override { add("collapse"); }
  void toggle_memo_window() override { add("memo"); }
  void emit_keys_event(const std::string& kind, const std::string& spec, bool done) override {
    add("keys " + kind + " " + spec + (done ? " done" : ""));
  }
  void emit_keys_refused(const std::string& kind, const std::string& kept, const std::string& taken_by) override {
    add("keys " + kind + " " + kept + " done, taken by " + taken_by);
  }
  void talk_press() override { add("talk press"); }
  void talk_release() override { add("talk release"); }

  std::vector<std::string> calls() {
    std::lock_guard guard(lock_);
    return calls_;
  }

 private:
  void add(std::string call) {
    std::lock_guard guard(lock_);
    calls_.push_back(std::move(call));
  }
  std::mutex lock_;
  std::vector<std::string> calls_;
};

}  // namespace qz::keys
