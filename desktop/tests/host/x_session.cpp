/*
 * Starts a private X server, optionally with a window manager and a compositor, and supplies the
 * functions that tests use to inspect and drive its windows, pointer and screen. The helpers that
 * speak X open their own connection from the display name and close it before returning, so they
 * share no connection. What they do share is Xlib's process-wide error handler, which several of
 * them replace. Input is synced with the server only; the program reacts later, so callers poll
 * for the result or use answers_ping and sync_window_manager as barriers.
 */
#include "x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <thread>

namespace qz::testing {
namespace {

// A window manager following the EWMH standard announces itself by storing the id of a window of
// its own in this root property. One item in the property therefore means that it is up.
bool wm_running(Display* d) {
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format,
                                        &count, &after, &data) == Success &&
                     count == 1;
  if (data) XFree(data);
  return found;
}

// Visits a window before its children and goes down `depth` levels: 0 is the window alone, 1 adds
// its direct children. The tree can change during the walk, so a window may be gone by the time it
// is visited; callers install ignore_errors first.
void walk(Display* d, Window w, const std::function<void(Window)>& visit, int depth) {
  visit(w);
  if (depth == 0) return;
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n) == 0) return;
  for (unsigned int i = 0; i < n; ++i) walk(d, children[i], visit, depth - 1);
  if (children) XFree(children);
}

// Xlib's default handler ends the process on a protocol error, such as a window destroyed between
// listing and querying it. With this one the failed call just reports failure to its caller. It
// applies to the whole process and stays installed after the helper returns.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

XSession::XSession(bool window_manager, int width, int height, const std::string& window_manager_config) {
  int fds[2];
  // Close-on-exec keeps both ends out of other children; keep_fds names the one end that Xvfb has
  // to inherit.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // With -displayfd the server picks a free display number itself and writes it to the pipe, so
  // sessions can run side by side. -noreset matters because the helpers connect and disconnect
  // constantly: otherwise the server would reset itself whenever its last client left.
  xvfb_ = ChildProcess({.args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                 std::to_string(width) + "x" + std::to_string(height) + "x24",
                                 "-nolisten", "tcp", "-noreset"},
                        .env = test_environment({}),
                        .stdin_fd = kNullStream,
                        .stdout_fd = kNullStream,
                        .stderr_fd = kNullStream,
                        .keep_fds = {fds[1]}});
  // The parent's copy of the writing end has to go, or the pipe would never reach end of file if
  // Xvfb died before writing.
  close(fds[1]);
  std::string number = read_until(fds[0], std::chrono::seconds(10),
                                  [](const std::string& t) { return t.find('\n') != std::string::npos; });
  close(fds[0]);
  // The number arrives with a newline: "99\n" becomes "99", and the display name ":99".
  number = number.substr(0, number.find('\n'));
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  display_ = ":" + number;
  if (window_manager) {
    std::vector<std::string> args{"openbox", "--sm-disable"};
    if (!window_manager_config.empty()) {
      const auto config = home() / "openbox-rc.xml";
      write_file(config, window_manager_config);
      args.insert(args.end(), {"--config-file", config.string()});
    }
    wm_ = ChildProcess({.args = args,
                        .env = test_environment({{"DISPLAY", display_}, {"HOME", home().string()}}),
                        .stdin_fd = kNullStream,
                        .stdout_fd = kNullStream,
                        .stderr_fd = kNullStream});
    Display* d = XOpenDisplay(display_.c_str());
    // Up to 250 checks 20 ms apart, so about 5 seconds. Windows mapped before the manager is ready
    // would not be placed or framed by it as they appear, which is why the constructor waits here.
    for (int i = 0; d != nullptr && i < 250 && !wm_running(d); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (d) XCloseDisplay(d);
  }
}

XSession::~XSession() {
  // Clients stop before the server, so that neither loses its connection while still running.
  compositor_.stop(std::chrono::seconds(1));
  wm_.stop(std::chrono::seconds(1));
  xvfb_.stop(std::chrono::seconds(1));
}

namespace {

// A compositing manager owns this selection for screen 0 for as long as it runs. The server drops
// the ownership when the manager's connection closes, so the same test serves for both start and
// stop.
bool composited(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return false;
  const bool owned = XGetSelectionOwner(d, XInternAtom(d, "_NET_WM_CM_S0", False)) != None;
  XCloseDisplay(d);
  return owned;
}

// 500 tries 20 ms apart, about 10 seconds, then one last check after the final sleep.
bool wait_for(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

}  // namespace

bool XSession::start_compositor() {
  compositor_ = ChildProcess({.args = {"xcompmgr", "-n"},
                              .env = test_environment({{"DISPLAY", display_}}),
                              .stdin_fd = kNullStream,
                              .stdout_fd = kNullStream,
                              .stderr_fd = kNullStream});
  return wait_for([&] { return composited(display_); });
}

bool XSession::stop_compositor() {
  compositor_.stop(std::chrono::seconds(1));
  return wait_for([&] { return !composited(display_); });
}

std::vector<std::pair<std::string, std::string>> XSession::env() const {
  // All the folders lie under the session's home, so a program started with these variables finds
  // no settings of the real user. The bus address is an unusable one to keep it off the desktop's
  // session bus; the tray tests look the entry up by name and put in their own bus.
  const std::string h = home().string();
  return {{"DISPLAY", display_},
          {"HOME", h},
          {"XDG_CONFIG_HOME", h + "/.config"},
          {"XDG_DATA_HOME", h + "/.local/share"},
          {"XDG_CACHE_HOME", h + "/.cache"},
          {"XDG_RUNTIME_DIR", h},
          {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
          {"NO_AT_BRIDGE", "1"}};
}

std::vector<XWindowInfo> find_windows(const std::string& display, const std::string& name) {
  std::vector<XWindowInfo> found;
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return found;
  XSetErrorHandler(ignore_errors);
  const Atom net_state = XInternAtom(d, "_NET_WM_STATE", False);
  const Atom opacity = XInternAtom(d, "_NET_WM_WINDOW_OPACITY", False);
  const Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  walk(d, DefaultRootWindow(d), [&](Window w) {
    std::string title;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // Lengths are requested in units of four bytes, so 1024 allows a title of 4096 bytes.
    if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data) {
      title.assign(reinterpret_cast<char*>(data), count);
    }
    if (data) XFree(data);
    // The whole title has to match: a search for "Zumbrix5 AI" does not return "Памятка · Zumbrix5
    // AI".
    if (title != name) return;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a)) return;
    XWindowInfo info;
    info.id = w;
    info.name = title;
    Window child;
    // The attributes give a position relative to the parent, which is the frame once a window
    // manager has reparented the window. Translating the window's own origin gives its place on
    // the screen.
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &info.x, &info.y, &child);
    info.width = a.width;
    info.height = a.height;
    // IsViewable also requires every ancestor to be mapped, so a window inside a hidden frame
    // counts as unmapped.
    info.mapped = a.map_state == IsViewable;
    info.override_redirect = a.override_redirect;
    data = nullptr;
    if (XGetWindowProperty(d, w, net_state, 0, 32, False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        data) {
      auto* atoms = reinterpret_cast<Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) {
        char* atom_name = XGetAtomName(d, atoms[i]);
        if (atom_name) {
          info.net_wm_state.emplace_back(atom_name);
          XFree(atom_name);
        }
      }
      XFree(data);
    }
    data = nullptr;
    if (XGetWindowProperty(d, w, opacity, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data && count == 1) {
      // Xlib hands out 32-bit property items as C longs, eight bytes each on 64-bit Linux, hence
      // the cast to unsigned long. The count check matters because a property of another type
      // comes back with no items. Without the property, info.opacity keeps its initial value.
      info.opacity = *reinterpret_cast<unsigned long*>(data);
    }
    if (data) XFree(data);
    found.push_back(info);
  }, 3);
  XCloseDisplay(d);
  return found;
}

void request_close(const std::string& display, unsigned long window) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // An empty event mask delivers the message to the client that created the window. The window
  // manager is not involved, so this works for override-redirect windows too, and the program
  // itself decides whether to close.
  XSendEvent(d, window, False, NoEventMask, &event);
  XFlush(d);
  XCloseDisplay(d);
}

namespace {

// Reads the connection's events until one satisfies `wanted` or `limit` passes.
template <typename Wanted>
bool wait_for_event(Display* d, std::chrono::seconds limit, Wanted wanted) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // Events already read into Xlib's queue no longer make the socket readable, so the queue is
    // checked before polling. XPending also flushes requests still waiting to be sent. The 100 ms
    // limit on the poll brings the loop back to its deadline when nothing arrives.
    if (XPending(d) == 0) {
      pollfd fd{ConnectionNumber(d), POLLIN, 0};
      poll(&fd, 1, 100);
      continue;
    }
    XEvent event;
    XNextEvent(d, &event);
    if (wanted(event)) return true;
  }
  return false;
}

}  // namespace

bool answers_ping(const std::string& display, unsigned long window) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return false;
  const Window root = DefaultRootWindow(d);
  // A client answers a ping by sending the same message back to the root window, so this
  // connection listens there, and does so before the ping goes out.
  XSelectInput(d, root, SubstructureNotifyMask);
  const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
  static long stamp = 1;
  // Each call gets a new stamp, 2 for the first and 3 for the next, so a late answer to an earlier
  // ping is not taken for this one.
  const long sent_stamp = ++stamp;
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = window;
  request.xclient.message_type = protocols;
  request.xclient.format = 32;
  request.xclient.data.l[0] = static_cast<long>(ping);
  request.xclient.data.l[1] = sent_stamp;
  request.xclient.data.l[2] = static_cast<long>(window);
  XSendEvent(d, window, False, NoEventMask, &request);
  XFlush(d);
  const bool answered = wait_for_event(d, std::chrono::seconds(20), [&](const XEvent& event) {
    return event.type == ClientMessage && event.xclient.message_type == protocols &&
           static_cast<Atom>(event.xclient.data.l[0]) == ping && event.xclient.data.l[1] == sent_stamp;
  });
  XCloseDisplay(d);
  return answered;
}

bool sync_window_manager(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return false;
  const Window root = DefaultRootWindow(d);
  // The probe is never mapped, so nothing appears on the screen. The window manager answers the
  // request by setting a property on it, which shows that its event loop has got as far as this
  // message. With no window manager the wait runs its 10 seconds and gives false.
  const Window probe = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(d, probe, PropertyChangeMask);
  const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = probe;
  request.xclient.message_type = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
  request.xclient.format = 32;
  // The request goes to the root with the masks a window manager selects there, which is how it
  // reaches the manager and not the probe's creator.
  XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
  XFlush(d);
  const bool answered = wait_for_event(d, std::chrono::seconds(10), [&](const XEvent& event) {
    return event.type == PropertyNotify && event.xproperty.atom == extents;
  });
  XDestroyWindow(d, probe);
  XCloseDisplay(d);
  return answered;
}

void pointer_to(const std::string& display, int x, int y) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return;
  XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
  XSync(d, False);
  XCloseDisplay(d);
}

void left_button(const std::string& display, bool down) { pointer_button(display, 1, down); }

void pointer_button(const std::string& display, unsigned button, bool down) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return;
  XTestFakeButtonEvent(d, button, down ? True : False, CurrentTime);
  XSync(d, False);
  XCloseDisplay(d);
}

bool popup_menu_shown(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return false;
  XSetErrorHandler(ignore_errors);
  const Atom kind = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  const Atom menu = XInternAtom(d, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
  bool shown = false;
  walk(d, DefaultRootWindow(d), [&](Window w) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, kind, 0, 8, False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
      const auto* atoms = reinterpret_cast<Atom*>(data);
      XWindowAttributes a{};
      for (unsigned long i = 0; i < count; ++i) {
        // The type property is a list in order of preference, so a menu hint at any of the first
        // eight places counts, provided the window is viewable.
        shown = shown || (atoms[i] == menu && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable);
      }
    }
    if (data) XFree(data);
  }, 1);
  XCloseDisplay(d);
  return shown;
}

std::optional<XWindowInfo> embedded_client(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return std::nullopt;
  XSetErrorHandler(ignore_errors);
  const Atom info = XInternAtom(d, "_XEMBED_INFO", False);
  std::optional<XWindowInfo> found;
  walk(d, DefaultRootWindow(d), [&](Window w) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // Only the presence of the property matters here, so any type is accepted and the data is
    // freed unread.
    const bool has = XGetWindowProperty(d, w, info, 0, 2, False, AnyPropertyType, &type, &format, &count, &after,
                                        &data) == Success && data != nullptr;
    if (data) XFree(data);
    XWindowAttributes a{};
    if (!has || !XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return;
    XWindowInfo client;
    client.id = w;
    Window child;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &client.x, &client.y, &child);
    client.width = a.width;
    client.height = a.height;
    client.mapped = true;
    // Later matches overwrite earlier ones: with several viewable clients the last one visited is
    // returned. Its name stays empty.
    found = client;
  }, 6);
  XCloseDisplay(d);
  return found;
}

void wheel(const std::string& display, int steps) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return;
  // X reports wheel steps as button clicks, 5 for down and 4 for up. A value of -3 gives three
  // clicks of button 4; 0 sends none.
  const unsigned button = steps > 0 ? 5 : 4;
  for (int i = 0; i < std::abs(steps); ++i) {
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XTestFakeButtonEvent(d, button, False, CurrentTime);
  }
  XSync(d, False);
  XCloseDisplay(d);
}

std::optional<unsigned long> screen_pixel(const std::string& display, int x, int y) {
  const std::vector<unsigned long> row = screen_row(display, x, y, 1);
  if (row.empty()) return std::nullopt;
  return row.front();
}

std::vector<unsigned long> screen_row(const std::string& display, int x, int y, int width) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return {};
  XSetErrorHandler(ignore_errors);
  std::vector<unsigned long> colours;
  // An image of the root includes the windows shown on top of it. A row reaching outside the
  // screen is a protocol error, which the handler swallows; XGetImage then returns null and the
  // result is empty.
  if (XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, width, 1, AllPlanes, ZPixmap)) {
    for (int i = 0; i < width; ++i) colours.push_back(XGetPixel(image, i, 0) & 0xffffff);
    XDestroyImage(image);
  }
  XCloseDisplay(d);
  return colours;
}

namespace {

bool in_shape(const std::string& display, unsigned long window, int kind, int x, int y) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return false;
  XSetErrorHandler(ignore_errors);
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(d, window, kind, &count, &ordering);
  bool inside = false;
  for (int i = 0; i < count; ++i) {
    const XRectangle& r = rects[i];
    // A shape is a union of rectangles in the window's own coordinates, with the right and bottom
    // edges excluded: a rectangle at 0 with width 56 covers 0 to 55. A window with no shape set
    // reports its full rectangle.
    inside = inside || (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height);
  }
  if (rects != nullptr) XFree(rects);
  XCloseDisplay(d);
  return inside;
}

}  // namespace

bool in_bounding_shape(const std::string& display, unsigned long window, int x, int y) {
  return in_shape(display, window, ShapeBounding, x, y);
}

bool in_input_shape(const std::string& display, unsigned long window, int x, int y) {
  return in_shape(display, window, ShapeInput, x, y);
}

bool set_only_monitor(const std::string& display, int x, int y, int width, int height) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return false;
  const Window root = DefaultRootWindow(d);
  XRRScreenResources* resources = XRRGetScreenResources(d, root);
  bool done = false;
  if (resources != nullptr && resources->noutput > 0) {
    // A monitor that takes the screen's output replaces the output's own monitor.
    XRRMonitorInfo* monitor = XRRAllocateMonitor(d, 1);
    monitor->name = XInternAtom(d, "ONLY", False);
    monitor->x = x;
    monitor->y = y;
    monitor->width = width;
    monitor->height = height;
    // The size in millimetres at 4 pixels each, roughly 100 dpi: 1920 pixels become 480 mm.
    monitor->mwidth = width / 4;
    monitor->mheight = height / 4;
    monitor->primary = True;
    monitor->outputs[0] = resources->outputs[0];
    XRRSetMonitor(d, root, monitor);
    XRRFreeMonitors(monitor);
    XSync(d, False);
    int count = 0;
    XRRMonitorInfo* list = XRRGetMonitors(d, root, True, &count);
    // Setting a monitor has no reply, so the list is read back to see whether it took effect.
    // Testing the count first keeps list[0] from being read when there is no entry.
    done = count == 1 && list[0].x == x && list[0].width == width;
    if (list != nullptr) XRRFreeMonitors(list);
  }
  if (resources != nullptr) XRRFreeScreenResources(resources);
  XCloseDisplay(d);
  return done;
}

void lower_window(const std::string& display, unsigned long window) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return;
  XSetErrorHandler(ignore_errors);
  XLowerWindow(d, window);
  XSync(d, False);
  XCloseDisplay(d);
}

void move_window(const std::string& display, unsigned long window, int x, int y) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return;
  XSetErrorHandler(ignore_errors);
  XMoveWindow(d, window, x, y);
  // For a window under a window manager the server turns the move into a request to that manager.
  // The sync confirms only that the server has it; sync_window_manager can follow when the
  // manager's part matters.
  XSync(d, False);
  XCloseDisplay(d);
}

void paint_root(const std::string& display, unsigned long colour) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return;
  XSetWindowBackground(d, DefaultRootWindow(d), colour);
  // Setting the background changes no pixels by itself; clearing paints the visible root with it.
  XClearWindow(d, DefaultRootWindow(d));
  XSync(d, False);
  XCloseDisplay(d);
}

bool set_keyboard_layouts(const std::string& display, const std::string& layouts) {
  // A comma-separated list such as "us,ru" makes groups 0 and 1, the numbers XKeyboard::lock_group
  // takes.
  ChildProcess setxkbmap({.args = {"setxkbmap", "-display", display, "-layout", layouts}, .env = test_environment({})});
  return setxkbmap.wait_for(std::chrono::seconds(20)) == 0;
}

bool screenshot(const std::string& display, const std::string& png_path) {
  // Captures the root window, and so the whole screen, with ImageMagick; true only when it exits
  // with 0 within 30 seconds.
  ChildProcess import({.args = {"import", "-display", display, "-window", "root", png_path},
                       .env = test_environment({}),
                       .stdin_fd = kNullStream,
                       .stdout_fd = kNullStream,
                       .stderr_fd = kNullStream});
  return import.wait_for(std::chrono::seconds(30)) == 0;
}

}  // namespace qz::testing
