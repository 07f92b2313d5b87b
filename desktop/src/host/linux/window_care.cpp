#include "host/linux/window_care.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>

namespace qz::host {
namespace {

// A manager that never lets go (it hangs or ignores the withdrawal) does not keep the window
// hidden for longer than this, nor one that never shows it in transit. A manager on a loaded
// machine can take over a second to answer.
constexpr guint kReleaseLimitMs = 3000;
// The manager shows a framed window by mapping the frame, which tells the window nothing: its
// arrival is looked for this often.
constexpr guint kArrivalCheckMs = 20;
// How long a window put back after the manager placed it elsewhere may take to get there.
constexpr gint64 kPlaceAgainMs = 1000;

Display* x_display(GtkWidget* window) { return GDK_WINDOW_XDISPLAY(gtk_widget_get_window(window)); }
Window x_window(GtkWidget* window) { return GDK_WINDOW_XID(gtk_widget_get_window(window)); }

}  // namespace

WindowCare::WindowCare(GtkWidget* window, std::function<void()> on_managed, std::function<void()> on_arrived)
    : window_(window), on_managed_(std::move(on_managed)), on_arrived_(std::move(on_arrived)) {
  gdk_window_add_filter(gtk_widget_get_window(window_), &WindowCare::on_x_event, this);
}

WindowCare::~WindowCare() {
  if (GdkWindow* gdk = gtk_widget_get_window(window_)) gdk_window_remove_filter(gdk, &WindowCare::on_x_event, this);
  if (timeout_ != 0) g_source_remove(timeout_);
  if (check_ != 0) g_source_remove(check_);
  if (arrival_check_ != 0) g_source_remove(arrival_check_);
}

void WindowCare::move(LogicalPoint to, bool unmanaged) {
  target_ = to;
  want_unmanaged_ = unmanaged;
  if (releasing_) return;  // taken up once the manager has let go
  if (arriving_) {
    moved_on_the_way_ = true;  // taken up once the manager shows it
    return;
  }
  if (unmanaged && !unmanaged_ && gtk_widget_get_mapped(window_) && held_by_manager()) {
    begin_release();
    return;
  }
  apply();
}

void WindowCare::show() {
  if (releasing_) {
    remap_ = true;
    return;
  }
  if (!gtk_widget_get_mapped(window_)) map();
}

void WindowCare::map() {
  gtk_widget_show(window_);
  if (!unmanaged_) begin_arrival();
}

bool WindowCare::shown() const { return releasing_ ? remap_ : gtk_widget_get_visible(window_) != FALSE; }

// Reparented into a frame, or in the normal or iconic state the manager sets on the windows it manages.
bool WindowCare::held_by_manager() const {
  Display* d = x_display(window_);
  const Window w = x_window(window_);
  GdkDisplay* display = gtk_widget_get_display(window_);
  gdk_x11_display_error_trap_push(display);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  const bool tree = XQueryTree(d, w, &root, &parent, &children, &count) != 0;
  if (children != nullptr) XFree(children);
  const Atom wm_state = XInternAtom(d, "WM_STATE", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  bool in_state = false;
  if (XGetWindowProperty(d, w, wm_state, 0, 2, False, wm_state, &type, &format, &items, &after, &data) == Success &&
      data != nullptr && format == 32 && items >= 1) {
    in_state = reinterpret_cast<long*>(data)[0] != WithdrawnState;
  }
  if (data != nullptr) XFree(data);
  gdk_x11_display_error_trap_pop_ignored(display);
  return (tree && parent != root) || in_state;
}

bool WindowCare::let_go() const {
  XWindowAttributes attributes{};
  GdkDisplay* display = gtk_widget_get_display(window_);
  gdk_x11_display_error_trap_push(display);
  const bool read = XGetWindowAttributes(x_display(window_), x_window(window_), &attributes) != 0;
  gdk_x11_display_error_trap_pop_ignored(display);
  return !read || (attributes.map_state == IsUnmapped && !held_by_manager());
}

void WindowCare::begin_release() {
  releasing_ = true;
  remap_ = true;
  gtk_widget_hide(window_);
  timeout_ = g_timeout_add(kReleaseLimitMs, [](gpointer self) -> gboolean {
    auto* care = static_cast<WindowCare*>(self);
    care->timeout_ = 0;
    if (care->releasing_) care->finish_release();
    return G_SOURCE_REMOVE;
  }, this);
}

// The manager's answers to the withdrawal: the unmap, the reparent to the root, WM_STATE.
GdkFilterReturn WindowCare::on_x_event(void* xevent, GdkEvent*, gpointer self) {
  auto* care = static_cast<WindowCare*>(self);
  const auto* e = static_cast<XEvent*>(xevent);
  const bool answer = e->type == UnmapNotify || e->type == ReparentNotify || e->type == PropertyNotify;
  if (care->releasing_ && answer && care->check_ == 0) {
    // Checked once the event is through GDK's own handling.
    care->check_ = g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer data) -> gboolean {
      auto* c = static_cast<WindowCare*>(data);
      c->check_ = 0;
      if (c->releasing_ && c->let_go()) c->finish_release();
      return G_SOURCE_REMOVE;
    }, care, nullptr);
  }
  return GDK_FILTER_CONTINUE;
}

void WindowCare::finish_release() {
  releasing_ = false;
  if (timeout_ != 0) {
    g_source_remove(timeout_);
    timeout_ = 0;
  }
  apply();
  if (remap_) {
    remap_ = false;
    map();
  }
  if (!unmanaged_) return;
  // Nobody else moves a window outside the manager's care; confirm it landed where it was put.
  GdkWindow* gdk = gtk_widget_get_window(window_);
  gint x = 0, y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  if (x != target_.x || y != target_.y) gdk_window_move(gdk, target_.x, target_.y);
}

void WindowCare::begin_arrival() {
  if (arriving_) return;
  arriving_ = true;
  moved_on_the_way_ = false;
  arrival_deadline_ = g_get_monotonic_time() + kReleaseLimitMs * G_GINT64_CONSTANT(1000);
  placed_again_ = false;
  arrival_check_ = g_timeout_add(kArrivalCheckMs, [](gpointer self) -> gboolean {
    auto* care = static_cast<WindowCare*>(self);
    const bool late = g_get_monotonic_time() >= care->arrival_deadline_;
    if (!late && !care->check_arrival()) return G_SOURCE_CONTINUE;
    care->arrival_check_ = 0;
    care->finish_arrival();
    return G_SOURCE_REMOVE;
  }, this);
}

// True once it is shown where it was put. A manager may place a window it maps by its own rules
// instead of the position asked for: the first check that finds it elsewhere puts it back, and
// it has a little while to get there.
bool WindowCare::check_arrival() {
  if (!viewable()) return false;
  if (moved_on_the_way_) return true;  // the next move decides where it goes
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gtk_widget_get_window(window_), &frame);
  if (LogicalPoint{frame.x, frame.y} == target_) return true;
  if (!placed_again_) {
    placed_again_ = true;
    gtk_window_move(GTK_WINDOW(window_), target_.x, target_.y);
    arrival_deadline_ = std::min(arrival_deadline_, g_get_monotonic_time() + kPlaceAgainMs * G_GINT64_CONSTANT(1000));
  }
  return false;
}

void WindowCare::finish_arrival() {
  arriving_ = false;
  if (arrival_check_ != 0) {
    g_source_remove(arrival_check_);
    arrival_check_ = 0;
  }
  if (moved_on_the_way_) move(target_, want_unmanaged_);
  if (!releasing_ && !unmanaged_ && on_arrived_) on_arrived_();
}

// Mapped, and every window above it up to the root: a framed window once its frame is shown.
bool WindowCare::viewable() const {
  XWindowAttributes attributes{};
  GdkDisplay* display = gtk_widget_get_display(window_);
  gdk_x11_display_error_trap_push(display);
  const bool read = XGetWindowAttributes(x_display(window_), x_window(window_), &attributes) != 0;
  gdk_x11_display_error_trap_pop_ignored(display);
  return read && attributes.map_state == IsViewable;
}

// The window is unmapped, outside the manager's care, or there is no manager holding it.
void WindowCare::apply() {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (want_unmanaged_ != unmanaged_) {
    const bool mapped = gtk_widget_get_mapped(window_);
    if (mapped) gtk_widget_hide(window_);
    gdk_window_set_override_redirect(gdk, want_unmanaged_);
    unmanaged_ = want_unmanaged_;
    if (!unmanaged_ && on_managed_) on_managed_();
    gtk_window_move(GTK_WINDOW(window_), target_.x, target_.y);
    if (mapped) map();
  } else {
    gtk_window_move(GTK_WINDOW(window_), target_.x, target_.y);
  }
  if (unmanaged_) gdk_window_move(gdk, target_.x, target_.y);
}

}  // namespace qz::host
