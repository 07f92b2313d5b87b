// The poller's rules as sequences of held key names, one pass each, and the messages they give.
#include <gtest/gtest.h>

#include "keys/hotkey_pass.h"
#include "message_text.h"

namespace qz::keys {
namespace {

using Texts = std::vector<std::string>;

// One look at the keyboard and the texts it must give, in the order in which they are sent.
struct Pass {
  KeyNameSet held;
  Texts messages;  // without the none messages
};

// A pass is judged by the difference between two held sets, so the fixture keeps the earlier one
// in `previous` beside the shared state. A test that starts afresh has to reset both.
class HotkeyPassTest : public ::testing::Test {
 protected:
  void SetUp() override { set_bindings(state, HotkeySettings{}); }

  // Runs the passes from an empty held set; each pass must give its messages.
  void run(const std::string& label, const std::vector<Pass>& passes) {
    for (std::size_t i = 0; i < passes.size(); ++i) {
      Texts got;
      run_pass(state, previous, passes[i].held, [&](HotkeyMessage m) {
        // An empty list in a table therefore means that nothing but none messages came, not that
        // the sink was never called.
        if (!std::holds_alternative<std::monostate>(m)) got.push_back(message_text(m));
      });
      // The held set outlives the call, so a following run goes on from the last pass of this one.
      // The test with talk held during a capture needs this: its second run begins with ctrl and
      // shift still down.
      previous = passes[i].held;
      EXPECT_EQ(got, passes[i].messages) << label << ", pass " << i + 1;
    }
  }

  // The codes stay in the order in which keys_to_query gives them, so the expected lists check
  // that order as well.
  std::vector<std::uint32_t> queried_codes() {
    std::vector<std::uint32_t> codes;
    for (const KeyEntry& e : keys_to_query(state, key_table())) codes.push_back(e.code);
    return codes;
  }

  LockedKeysState state;
  KeyNameSet previous;
};

TEST_F(HotkeyPassTest, NormalModeFiresOncePerPress) {
  struct Case {
    std::string label;
    HotkeySettings bindings;
    std::vector<Pass> passes;
  };
  const HotkeySettings defaults;
  // Bindings are listed as talk, collapse, memo. When ctrl is followed by space alone, space is
  // handled while ctrl still counts as held, hence the collapse. With ctrl+space bound twice, its
  // completion gives collapse; alt going down then finds talk's keys held and starts talk, which
  // ends when space goes up. A name that is never reported, such as lctrl, keeps its whole binding
  // from firing, and a spec without names never fires.
  const std::vector<Case> cases = {
      {"talk: press, hold, release",
       defaults,
       {{{"ctrl"}, {}},
        {{"ctrl", "shift"}, {"talk down"}},
        {{"ctrl", "shift"}, {}},
        {{"ctrl", "shift"}, {}},
        {{"ctrl"}, {"talk up"}},
        {{}, {}},
        {{"ctrl", "shift"}, {"talk down"}},
        {{}, {"talk up"}}}},
      {"talk in the other order", defaults, {{{"shift"}, {}}, {{"ctrl", "shift"}, {"talk down"}}, {{"shift"}, {"talk up"}}}},
      {"collapse while talk is held",
       defaults,
       {{{"ctrl", "shift"}, {"talk down"}}, {{"ctrl", "shift", "space"}, {"collapse"}}, {{"ctrl"}, {"talk up"}}}},
      {"both keys in one pass", defaults, {{{"ctrl", "space"}, {"collapse"}}, {{"ctrl", "space"}, {}}, {{}, {}}}},
      {"memo again after one key went up",
       defaults,
       {{{"alt", "ctrl", "m"}, {"memo"}},
        {{"alt", "ctrl", "m"}, {}},
        {{"alt", "ctrl"}, {}},
        {{"alt", "ctrl", "m"}, {"memo"}}}},
      {"a new key is handled before a key that went up in the same pass",
       defaults,
       {{{"ctrl"}, {}}, {{"space"}, {"collapse"}}, {{}, {}}}},
      {"one key completing two bindings fires collapse only",
       {"ctrl+space", "ctrl+space", "ctrl+alt+m"},
       {{{"ctrl", "space"}, {"collapse"}},
        {{"alt", "ctrl", "space"}, {"talk down"}},
        {{"ctrl", "space"}, {}},
        {{"ctrl"}, {"talk up"}}}},
      {"unknown names, an empty set",
       {"lctrl+shift", "", " + "},
       {{{"shift"}, {}}, {{"ctrl", "shift", "space"}, {}}, {{}, {}}}},
  };
  for (const Case& c : cases) {
    // Bindings, a talk still held and the earlier held set would all leak into the next case. The
    // reset has to come before set_bindings, as it empties the bindings too.
    state.value = {};
    previous.clear();
    set_bindings(state, c.bindings);
    run(c.label, c.passes);
  }
}

TEST_F(HotkeyPassTest, OnlyBoundKeysAreQueriedOutsideACapture) {
  EXPECT_EQ(queried_codes(), (std::vector<std::uint32_t>{16, 17, 18, 32, 77}));
  set_bindings(state, {"1", "", "lctrl+f24"});
  EXPECT_EQ(queried_codes(), (std::vector<std::uint32_t>{49, 97, 135}));
  set_bindings(state, {"nothing", "", ""});
  EXPECT_TRUE(queried_codes().empty());
  // During a capture any key may become part of the new combination, so the whole table is queried
  // even though no known key is bound here.
  begin_capture(state, "memo");
  EXPECT_EQ(queried_codes().size(), key_table().size());
}

TEST_F(HotkeyPassTest, CaptureRecordsInPressOrderAndEndsWhenAllKeysAreUp) {
  struct Case {
    std::string kind;
    std::vector<Pass> passes;
    // All three bindings are listed, so a capture that changes one it was not meant for fails the
    // case.
    HotkeyBindings expected;
  };
  const KeyNameSet talk = {"ctrl", "shift"}, collapse = {"ctrl", "space"}, memo = {"alt", "ctrl", "m"};
  // A spec keeps the press order while a binding is a plain set: shift and then alt gives
  // "shift+alt" but binds {alt, shift}. Keys that go down in one pass are recorded in name order,
  // ctrl before shift. A key pressed again, like m in ctrl+m, repeats the progress text without
  // being added twice, and the capture lasts until ctrl is up as well. The kind "zoom" is treated
  // as collapse, so its refusal names collapse's kept spec, ctrl+space.
  const std::vector<Case> cases = {
      {"talk",
       {{{"ctrl"}, {"progress talk ctrl"}},
        {{"ctrl", "shift"}, {"progress talk ctrl+shift"}},
        {{}, {"done talk ctrl+shift"}}},
       {{"ctrl", "shift"}, collapse, memo}},
      {"memo", {{{"a"}, {"progress memo a"}}, {{}, {"done memo a"}}}, {talk, collapse, {"a"}}},
      {"memo",
       {{{"ctrl"}, {"progress memo ctrl"}},
        {{"ctrl", "m"}, {"progress memo ctrl+m"}},
        {{"ctrl"}, {}},
        {{"ctrl", "m"}, {"progress memo ctrl+m"}},
        {{"ctrl"}, {}},
        {{}, {"done memo ctrl+m"}}},
       {talk, collapse, {"ctrl", "m"}}},
      {"collapse", {{{"shift"}, {"progress collapse shift"}}, {{"alt", "shift"}, {"progress collapse shift+alt"}},
                    {{}, {"done collapse shift+alt"}}},
       {talk, {"alt", "shift"}, memo}},
      // The talk keys are recorded like any others and start nothing; they stay talk's.
      {"zoom", {{{"ctrl", "shift"}, {"progress zoom ctrl", "progress zoom ctrl+shift"}}, {{"shift"}, {}},
                {{}, {"refused zoom ctrl+space taken by talk"}}},
       {talk, collapse, memo}},
      {"memo", {{{"menu"}, {"progress memo menu"}}, {{}, {"done memo menu"}}}, {talk, collapse, {"menu"}}},
  };
  for (const Case& c : cases) {
    state.value = {};
    previous.clear();
    set_bindings(state, HotkeySettings{});
    begin_capture(state, c.kind);
    run(c.kind, c.passes);
    std::lock_guard guard(state.lock);
    EXPECT_FALSE(state.value.capture.kind) << c.kind << ": back in normal mode";
    EXPECT_EQ(state.value.bindings.talk, c.expected.talk) << c.kind;
    EXPECT_EQ(state.value.bindings.collapse, c.expected.collapse) << c.kind;
    EXPECT_EQ(state.value.bindings.memo, c.expected.memo) << c.kind;
  }
  // The new binding is in force at once.
  run("after the capture", {{{"menu"}, {"memo"}}, {{}, {}}});
}

TEST_F(HotkeyPassTest, CaptureWhileTalkIsHeldEndsItWithoutAReleaseLater) {
  run("talk", {{{"ctrl", "shift"}, {"talk down"}}});
  // True tells that talk was held when the capture began. That also clears the held talk, so the
  // second call returns false and the later release gives no "talk up". The second call replaces
  // the kind too, which is why f2 is bound to collapse below.
  EXPECT_TRUE(begin_capture(state, "memo")) << "the caller ends the recording";
  EXPECT_FALSE(begin_capture(state, "collapse")) << "once";
  // Keys held since before the capture are not recorded; their release ends nothing.
  run("capture", {{{"ctrl"}, {}}, {{}, {}}, {{"f2"}, {"progress collapse f2"}}, {{}, {"done collapse f2"}}});
  run("normal again", {{{"ctrl", "shift"}, {"talk down"}}, {{}, {"talk up"}}});
}

TEST_F(HotkeyPassTest, ASecondCaptureStartsOver) {
  begin_capture(state, "talk");
  run("first", {{{"a"}, {"progress talk a"}}});
  begin_capture(state, "memo");
  // The key a is still down from the first run, so only b is new to the second capture. The
  // abandoned one binds nothing, and talk keeps its combination.
  run("second", {{{"a", "b"}, {"progress memo b"}}, {{}, {"done memo b"}}});
  std::lock_guard guard(state.lock);
  EXPECT_EQ(state.value.bindings.memo, KeyNameSet{"b"});
  EXPECT_EQ(state.value.bindings.talk, (KeyNameSet{"ctrl", "shift"}));
}

// One combination, one action: a capture of another action's combination leaves every binding
// and its spec as they were.
TEST_F(HotkeyPassTest, ACaptureOfAnotherActionsCombinationIsRefused) {
  struct Case {
    std::string kind;
    KeyNameSet keys;
    std::string message;
  };
  // A refusal carries the spec that stays in force, written as configured: ctrl+alt+m, not the
  // sorted alt+ctrl+m. The comparison is between sets, so memo may take its own keys again, and
  // its spec then follows the recorded order.
  const Case cases[] = {
      {"memo", {"ctrl", "space"}, "refused memo ctrl+alt+m taken by collapse"},
      {"collapse", {"alt", "ctrl", "m"}, "refused collapse ctrl+space taken by memo"},
      {"talk", {"ctrl", "space"}, "refused talk ctrl+shift taken by collapse"},
      {"memo", {"alt", "ctrl", "m"}, "done memo alt+ctrl+m"},  // its own combination again
  };
  for (const Case& c : cases) {
    state.value = {};
    previous.clear();
    set_bindings(state, HotkeySettings{});
    begin_capture(state, c.kind);
    Texts progress;
    std::string spec;
    // The spec grows by one key per step: alt, ctrl and m give "progress memo alt", "progress memo
    // alt+ctrl" and "progress memo alt+ctrl+m", all expected from a single pass.
    for (const std::string& key : c.keys) progress.push_back("progress " + c.kind + " " + (spec += (spec.empty() ? "" : "+") + key));
    run(c.kind, {{c.keys, progress}, {{}, {c.message}}});
    std::lock_guard guard(state.lock);
    EXPECT_EQ(state.value.bindings.talk, (KeyNameSet{"ctrl", "shift"})) << c.kind;
    EXPECT_EQ(state.value.bindings.collapse, (KeyNameSet{"ctrl", "space"})) << c.kind;
    EXPECT_EQ(state.value.bindings.memo, (KeyNameSet{"alt", "ctrl", "m"})) << c.kind;
  }
  // A spec taken over by a capture is the one kept when a later capture is refused.
  state.value = {};
  set_bindings(state, HotkeySettings{});
  begin_capture(state, "memo");
  // `previous` needs no reset here, since each run above ends with no key held.
  run("memo f2", {{{"f2"}, {"progress memo f2"}}, {{}, {"done memo f2"}}});
  begin_capture(state, "talk");
  run("talk f2", {{{"f2"}, {"progress talk f2"}}, {{}, {"refused talk ctrl+shift taken by memo"}}});
  begin_capture(state, "collapse");
  run("collapse f2", {{{"f2"}, {"progress collapse f2"}}, {{}, {"refused collapse ctrl+space taken by memo"}}});
}

// An ended capture binds nothing: the keys pressed after it are watched as usual.
TEST_F(HotkeyPassTest, AnEndedCaptureKeepsTheBindings) {
  EXPECT_FALSE(end_capture(state)) << "no capture runs";
  begin_capture(state, "collapse");
  run("before the end", {{{"ctrl"}, {"progress collapse ctrl"}}});
  // The result names the interrupted kind and the spec it keeps, so a caller can show the old
  // combination again.
  const auto ended = end_capture(state);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->kind, "collapse");
  EXPECT_EQ(ended->kept, "ctrl+space");
  EXPECT_FALSE(end_capture(state)) << "once";
  // Ctrl is still down from the interrupted capture and counts as held, so adding space completes
  // collapse without a new press of ctrl.
  run("after the end", {{{"ctrl", "w"}, {}}, {{"ctrl"}, {}}, {{"ctrl", "space"}, {"collapse"}}, {{}, {}}});
  std::lock_guard guard(state.lock);
  EXPECT_EQ(state.value.bindings.collapse, (KeyNameSet{"ctrl", "space"}));
}

}  // namespace
}  // namespace qz::keys
