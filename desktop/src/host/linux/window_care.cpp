#include "host/linux/window_care.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace qz::host {
namespace {

// A manager that never lets go (it hangs or ignores the withdrawal) does not keep the window
// hidden for longer than this.
constexpr guint kReleaseLimitMs = 1000;

Display* x_display(GtkWidget* window) { return GDK_WINDOW_XDISPLAY(gtk_widget_get_window(window)); }
Window x_window(GtkWidget* window) { return GDK_WINDOW_XID(gtk_widget_get_window(window)); }

}  // namespace

WindowCare::WindowCare(GtkWidget* window, std::function<void()> on_managed)
    : window_(window), on_managed_(std::move(on_managed)) {
  gdk_window_add_filter(gtk_widget_get_window(window_), &WindowCare::on_x_event, this);
}

WindowCare::~WindowCare() {
  if (GdkWindow* gdk = gtk_widget_get_window(window_)) gdk_window_remove_filter(gdk, &WindowCare::on_x_event, this);
  if (timeout_ != 0) g_source_remove(timeout_);
  if (check_ != 0) g_source_remove(check_);
}

void WindowCare::move(LogicalPoint to, bool unmanaged) {
  target_ = to;
  want_unmanaged_ = unmanaged;
  if (releasing_) return;  // taken up once the manager has let go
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
  gtk_widget_show(window_);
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
    gtk_widget_show(window_);
  }
  if (!unmanaged_) return;
  // Nobody else moves a window outside the manager's care; confirm it landed where it was put.
  GdkWindow* gdk = gtk_widget_get_window(window_);
  gint x = 0, y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  if (x != target_.x || y != target_.y) gdk_window_move(gdk, target_.x, target_.y);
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
    if (mapped) gtk_widget_show(window_);
  } else {
    gtk_window_move(GTK_WINDOW(window_), target_.x, target_.y);
  }
  if (unmanaged_) gdk_window_move(gdk, target_.x, target_.y);
}

}  // namespace qz::host
