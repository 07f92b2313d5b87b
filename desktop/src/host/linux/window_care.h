#pragma once
// Whether an X11 toplevel is in the window manager's care. A manager keeps the windows it
// manages on the screen, so a parked window leaves its care (override-redirect) and comes back
// into it when it returns; the bubble stays outside for good.
//
// A mapped window that the manager holds is first withdrawn, and switched only once the manager
// has let go of it (unmapped, a child of the root again, not in a normal or iconic state):
// switched earlier, the manager's late reparent puts it back on the screen or leaves it unmapped.
// The other way, a window mapped into the manager's care is on its way until the manager has
// framed and shown it: its geometry read meanwhile is the frame's passing one, and a switch
// back out meanwhile leaves it in the manager's hands. A manager that places it elsewhere than
// asked has it put back. Moves made on the way are taken up once it has arrived. Event-loop
// thread only.

#include <gtk/gtk.h>

#include <functional>

namespace qz::host {

// A position in GDK (logical) pixels.
struct LogicalPoint {
  int x = 0;
  int y = 0;
  bool operator==(const LogicalPoint&) const = default;
};

class WindowCare {
 public:
  // `window` is realized; `on_managed` runs whenever it comes back into the manager's care,
  // before it is mapped, and `on_arrived` once the manager shows it.
  WindowCare(GtkWidget* window, std::function<void()> on_managed, std::function<void()> on_arrived);
  ~WindowCare();
  WindowCare(const WindowCare&) = delete;
  WindowCare& operator=(const WindowCare&) = delete;

  // Puts the window's frame at `to`, outside the manager's care when `unmanaged`.
  void move(LogicalPoint to, bool unmanaged);
  void show();
  // Shown, or shown again once the manager has let go of it.
  bool shown() const;
  bool unmanaged() const { return unmanaged_; }
  // Waiting for the manager to let go: the window is on its way to `target()`.
  bool releasing() const { return releasing_; }
  // Waiting for the manager to let go or to show it: the window's place is `target()`.
  bool in_transit() const { return releasing_ || arriving_; }
  LogicalPoint target() const { return target_; }

 private:
  static GdkFilterReturn on_x_event(void* xevent, GdkEvent* event, gpointer self);
  bool held_by_manager() const;
  bool let_go() const;
  bool viewable() const;
  bool check_arrival();
  void map();
  void begin_release();
  void finish_release();
  void begin_arrival();
  void finish_arrival();
  void apply();

  GtkWidget* window_;
  std::function<void()> on_managed_;
  std::function<void()> on_arrived_;
  LogicalPoint target_;
  bool want_unmanaged_ = false;
  bool unmanaged_ = false;
  bool releasing_ = false;
  bool remap_ = false;
  bool arriving_ = false;
  bool moved_on_the_way_ = false;
  bool placed_again_ = false;
  guint timeout_ = 0;
  guint check_ = 0;
  guint arrival_check_ = 0;
  gint64 arrival_deadline_ = 0;
};

}  // namespace qz::host
