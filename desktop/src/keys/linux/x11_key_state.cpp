// The key state over X11: a Display of the keys thread's own, one XQueryKeymap per look; raw key
// events of the whole screen wake the thread when it waits for keys.
#include "keys/linux/x11_key_state.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string_view>

namespace qz::keys {
namespace {

// Where a virtual-key code lies on an X keyboard: physical keys by XKB name (the same under
// every layout), else any key whose symbols hold one of the keysyms.
struct XKeyPlace {
  std::vector<std::string_view> xkb_names;
  std::vector<KeySym> keysyms;
};

XKeyPlace x_place(std::uint32_t vk) {
  // Letters by their QWERTY position.
  static constexpr std::array<std::string_view, 26> kLetters = {
      "AC01", "AB05", "AB03", "AC03", "AD03", "AC04", "AC05", "AC06", "AD08", "AC07", "AC08", "AC09", "AB07",
      "AB06", "AD09", "AD10", "AD01", "AD04", "AC02", "AD05", "AD07", "AB04", "AD02", "AB02", "AD06", "AB01"};
  static constexpr std::array<std::string_view, 10> kDigits = {"AE10", "AE01", "AE02", "AE03", "AE04",
                                                               "AE05", "AE06", "AE07", "AE08", "AE09"};
  static constexpr std::array<std::string_view, 10> kKeypad = {"KP0", "KP1", "KP2", "KP3", "KP4",
                                                               "KP5", "KP6", "KP7", "KP8", "KP9"};
  static constexpr std::array<std::string_view, 24> kFunctionKeys = {
      "FK01", "FK02", "FK03", "FK04", "FK05", "FK06", "FK07", "FK08", "FK09", "FK10", "FK11", "FK12",
      "FK13", "FK14", "FK15", "FK16", "FK17", "FK18", "FK19", "FK20", "FK21", "FK22", "FK23", "FK24"};
  if (vk >= 65 && vk <= 90) return {{kLetters[vk - 65]}, {static_cast<KeySym>(XK_a + (vk - 65))}};
  if (vk >= 48 && vk <= 57) return {{kDigits[vk - 48]}, {static_cast<KeySym>(XK_0 + (vk - 48))}};
  if (vk >= 96 && vk <= 105) return {{kKeypad[vk - 96]}, {static_cast<KeySym>(XK_KP_0 + (vk - 96))}};
  // F13 to F24 mostly carry other keysyms (XF86 ones on Debian's keymaps): the key name first.
  if (vk >= 112 && vk <= 135) return {{kFunctionKeys[vk - 112]}, {static_cast<KeySym>(XK_F1 + (vk - 112))}};
  switch (vk) {
    case 8: return {{}, {XK_BackSpace}};
    case 9: return {{}, {XK_Tab}};
    case 13: return {{}, {XK_Return, XK_KP_Enter}};
    case 16: return {{}, {XK_Shift_L, XK_Shift_R}};
    case 17: return {{}, {XK_Control_L, XK_Control_R}};
    case 18: return {{}, {XK_Alt_L, XK_Alt_R, XK_ISO_Level3_Shift}};
    case 19: return {{}, {XK_Pause}};
    case 20: return {{}, {XK_Caps_Lock}};
    case 27: return {{}, {XK_Escape}};
    case 32: return {{}, {XK_space}};
    case 33: return {{}, {XK_Prior}};
    case 34: return {{}, {XK_Next}};
    case 35: return {{}, {XK_End}};
    case 36: return {{}, {XK_Home}};
    case 37: return {{}, {XK_Left}};
    case 38: return {{}, {XK_Up}};
    case 39: return {{}, {XK_Right}};
    case 40: return {{}, {XK_Down}};
    case 44: return {{}, {XK_Print}};
    case 45: return {{}, {XK_Insert}};
    case 46: return {{}, {XK_Delete}};
    case 91: return {{}, {XK_Super_L}};
    case 92: return {{}, {XK_Super_R}};
    case 93: return {{}, {XK_Menu}};
    case 144: return {{}, {XK_Num_Lock}};
    case 145: return {{}, {XK_Scroll_Lock}};
    case 186: return {{"AC10"}, {XK_semicolon}};
    case 187: return {{"AE12"}, {XK_equal}};
    case 188: return {{"AB08"}, {XK_comma}};
    case 189: return {{"AE11"}, {XK_minus}};
    case 190: return {{"AB09"}, {XK_period}};
    case 191: return {{"AB10"}, {XK_slash}};
    case 192: return {{"TLDE"}, {XK_grave}};
    case 219: return {{"AD11"}, {XK_bracketleft}};
    case 220: return {{"BKSL", "AC12"}, {XK_backslash}};
    case 221: return {{"AD12"}, {XK_bracketright}};
    case 222: return {{"AC11"}, {XK_apostrophe}};
    default: return {};
  }
}

// The displays of key states: a lost connection of one of them ends nothing but its thread.
// Process-wide because Xlib's I/O error handler is: the one handler must know every such display.
std::mutex& quiet_lock() {
  static std::mutex lock;
  return lock;
}
std::set<Display*>& quiet_displays() {
  static std::set<Display*> displays;
  return displays;
}
XIOErrorHandler& previous_io_handler() {
  static XIOErrorHandler previous = nullptr;
  return previous;
}

// Xlib calls the process-wide handler before the display's own exit handler; the toolkit's
// handler ends the process, so it only hears of its own displays.
int io_error_handler(Display* display) {
  XIOErrorHandler previous = nullptr;
  {
    std::lock_guard guard(quiet_lock());
    if (quiet_displays().count(display)) return 0;
    previous = previous_io_handler();
  }
  return previous ? previous(display) : 0;
}

void install_io_error_handler() {
  // Once per process: Xlib keeps one I/O error handler for all displays.
  static std::once_flag once;
  std::call_once(once, [] {
    std::lock_guard guard(quiet_lock());
    previous_io_handler() = XSetIOErrorHandler(io_error_handler);
  });
}

class X11KeyState final : public KeyState {
 public:
  X11KeyState(Display* display, std::function<void()> after_look)
      : display_(display), after_look_(std::move(after_look)) {
    install_io_error_handler();
    {
      std::lock_guard guard(quiet_lock());
      quiet_displays().insert(display_);
    }
    XSetIOErrorExitHandler(display_, [](Display*, void* self) { static_cast<X11KeyState*>(self)->lost_ = true; },
                           this);
    int opcode = 0, error_base = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (XkbQueryExtension(display_, &opcode, &xkb_event_, &error_base, &major, &minor)) {
      XkbSelectEvents(display_, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                      XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
    } else {
      xkb_event_ = -1;
    }
    build_table();
    select_raw_keys();
  }

  ~X11KeyState() override {
    if (wake_[0] >= 0) {
      close(wake_[0]);
      close(wake_[1]);
    }
    // A lost connection is left alone: closing it would only meet the error again.
    if (!lost_) XCloseDisplay(display_);
    std::lock_guard guard(quiet_lock());
    quiet_displays().erase(display_);
  }

 protected:
  std::optional<KeyNameSet> held_impl(const std::vector<KeyEntry>& entries) override {
    if (lost_) return std::nullopt;
    // Events are taken before the look, never after it: one that comes after the look's reply
    // stays queued and ends the next wait for keys at once.
    if (take_events(EventsToTake::all)) build_table();
    char keymap[32] = {};
    XQueryKeymap(display_, keymap);
    if (after_look_) after_look_();
    // The reply comes after every event sent before it, so a mapping change is never missed.
    if (take_events(EventsToTake::mapping_changes)) {
      build_table();
      XQueryKeymap(display_, keymap);
    }
    if (lost_) return std::nullopt;
    KeyNameSet held;
    for (const KeyEntry& entry : entries) {
      if (entry.code >= codes_.size()) continue;
      for (const KeyCode code : codes_[entry.code]) {
        if (keymap[code / 8] & (1 << (code % 8))) {
          held.insert(entry.name);
          break;
        }
      }
    }
    return held;
  }

  bool wait_for_keys_impl(const std::stop_token& stop) override {
    if (!raw_keys_ || lost_) return false;
    // The stop callback writes to the wake pipe, so a stop ends the wait at once.
    std::stop_callback wake(stop, [this] { (void)!write(wake_[1], "s", 1); });
    while (!stop.stop_requested() && !lost_) {
      // Events already read into Xlib's queue never show on the socket.
      if (XPending(display_) > 0) return true;
      pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return false;
      if (fds[1].revents & POLLIN) {
        char drained[16];
        while (read(wake_[0], drained, sizeof drained) > 0) {
        }
        return false;
      }
      if (fds[0].revents & (POLLERR | POLLHUP)) return false;
    }
    return false;
  }

 private:
  // Raw key presses and releases of every window come to this connection (XInput 2); without the
  // extension the poller keeps its fixed pace. From 2.1 on the server sends them also while
  // another client grabs the keyboard (a full-screen game, a window switcher, a screen locker).
  void select_raw_keys() {
    int opcode = 0, event = 0, error = 0, major = 2, minor = 2;
    if (!XQueryExtension(display_, "XInputExtension", &opcode, &event, &error)) return;
    if (XIQueryVersion(display_, &major, &minor) != Success) return;
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
      wake_[0] = wake_[1] = -1;
      return;
    }
    unsigned char mask_bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask_bits, XI_RawKeyPress);
    XISetMask(mask_bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof mask_bits), mask_bits};
    XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
    XFlush(display_);
    raw_keys_ = true;
  }

  enum class EventsToTake { all, mapping_changes };

  static Bool is_mapping_change(Display*, XEvent* event, XPointer self) {
    const int xkb_event = reinterpret_cast<X11KeyState*>(self)->xkb_event_;
    return event->type == MappingNotify || (xkb_event >= 0 && event->type == xkb_event);
  }

  // Takes queued events of this connection, all of them or the mapping changes only; true when
  // the keyboard mapping changed.
  bool take_events(EventsToTake which) {
    bool changed = false;
    XEvent event;
    while (!lost_) {
      if (which == EventsToTake::all) {
        if (XPending(display_) == 0) break;
        XNextEvent(display_, &event);
      } else if (!XCheckIfEvent(display_, &event, is_mapping_change, reinterpret_cast<XPointer>(this))) {
        break;
      }
      if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
        changed = true;
      } else if (xkb_event_ >= 0 && event.type == xkb_event_) {
        changed = true;
      }
    }
    return changed && !lost_;
  }

  // The X key codes of every virtual-key code of the key table.
  void build_table() {
    codes_.assign(256, {});
    int min_code = 0, max_code = 0;
    XDisplayKeycodes(display_, &min_code, &max_code);
    std::map<std::string, std::vector<KeyCode>> by_name;
    if (XkbDescPtr xkb = XkbGetMap(display_, 0, XkbUseCoreKbd)) {
      if (XkbGetNames(display_, XkbKeyNamesMask, xkb) == Success && xkb->names && xkb->names->keys) {
        for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
          const char* name = xkb->names->keys[code].name;
          by_name[std::string(name, strnlen(name, XkbKeyNameLength))].push_back(static_cast<KeyCode>(code));
        }
      }
      XkbFreeKeyboard(xkb, 0, True);
    }
    std::map<KeySym, std::vector<KeyCode>> by_keysym;
    int per_code = 0;
    if (KeySym* syms = XGetKeyboardMapping(display_, static_cast<KeyCode>(min_code), max_code - min_code + 1,
                                           &per_code)) {
      for (int code = min_code; code <= max_code; ++code) {
        for (int level = 0; level < per_code; ++level) {
          const KeySym sym = syms[(code - min_code) * per_code + level];
          if (sym != NoSymbol) by_keysym[sym].push_back(static_cast<KeyCode>(code));
        }
      }
      XFree(syms);
    }
    for (const KeyEntry& entry : key_table()) {
      const XKeyPlace place = x_place(entry.code);
      std::set<KeyCode> found;
      for (const std::string_view name : place.xkb_names) {
        if (auto it = by_name.find(std::string(name)); it != by_name.end()) found.insert(it->second.begin(), it->second.end());
      }
      if (found.empty()) {
        for (const KeySym sym : place.keysyms) {
          if (auto it = by_keysym.find(sym); it != by_keysym.end()) found.insert(it->second.begin(), it->second.end());
        }
      }
      codes_[entry.code].assign(found.begin(), found.end());
    }
  }

  Display* display_;
  std::function<void()> after_look_;
  int xkb_event_ = -1;
  bool lost_ = false;
  bool raw_keys_ = false;
  int wake_[2] = {-1, -1};
  std::vector<std::vector<KeyCode>> codes_;  // by virtual-key code
};

}  // namespace

void prepare_key_state_threads() { XInitThreads(); }

std::unique_ptr<KeyState> open_x11_key_state(std::string* why, std::function<void()> after_look) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    if (why) {
      const char* name = XDisplayName(nullptr);
      *why = std::string("cannot open display \"") + (name ? name : "") + "\"";
    }
    return nullptr;
  }
  return std::make_unique<X11KeyState>(display, std::move(after_look));
}

std::unique_ptr<KeyState> open_key_state(std::string* why) { return open_x11_key_state(why, {}); }

}  // namespace qz::keys
