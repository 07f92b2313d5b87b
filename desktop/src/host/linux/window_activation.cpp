#include "host/linux/window_activation.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace qz::host {

void activate_window(GtkWidget* window, GtkWidget* focus) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  GdkScreen* screen = gtk_widget_get_screen(window);
  if (gdk == nullptr) return;
  if (!gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"))) {
    gtk_window_present(GTK_WINDOW(window));
  } else {
    // GTK asks as an application (source 1), which a manager may refuse as focus stealing;
    // source 2 is a request on the user's behalf.
    Display* display = GDK_WINDOW_XDISPLAY(gdk);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = GDK_WINDOW_XID(gdk);
    event.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(gtk_widget_get_display(window),
                                                                       "_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = static_cast<long>(gdk_x11_get_server_time(gdk));
    XSendEvent(display, GDK_WINDOW_XID(gdk_screen_get_root_window(screen)), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
  }
  if (focus != nullptr) gtk_widget_grab_focus(focus);
}

}  // namespace qz::host
