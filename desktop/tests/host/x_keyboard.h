#pragma once
// Keys held and released through the XTest extension, on one connection kept for the driver's
// whole life (the server releases a client's fake keys when it disconnects).

#include <functional>
#include <set>
#include <string>
#include <vector>

struct _XDisplay;

namespace qz::testing {

class XKeyboard {
 public:
  explicit XKeyboard(const std::string& display);
  ~XKeyboard();  // releases what is still held
  XKeyboard(const XKeyboard&) = delete;
  XKeyboard& operator=(const XKeyboard&) = delete;

  // The key code of a physical key by its XKB name ("LCTL", "AE01", "KP1"); 0 when none has it.
  unsigned code(const std::string& xkb_name) const;
  // Each returns once the server has handled the event.
  void press(unsigned code);
  void release(unsigned code);
  // Holds the keys (by XKB name, pressed in this order) until `until` holds or `seconds` pass,
  // then lets them go the other way round; whether `until` held.
  bool hold_until(const std::vector<std::string>& keys, const std::function<bool()>& until, double seconds = 30);
  // Makes the keyboard group (0 for the first layout) the locked one.
  void lock_group(unsigned group);
  // The locked group as the server reports it.
  unsigned group() const;
  // A core mapping change: `code` gives these keysyms from now on.
  void remap(unsigned code, const std::string& keysym_name);

 private:
  _XDisplay* display_ = nullptr;
  std::set<unsigned> held_;
};

}  // namespace qz::testing
