/*
 * Answers the page commands that need no handler from the rest of the program: event delivery and
 * window drags. The dispatcher compares the full command name, and a false result tells the caller
 * to look elsewhere. Drags are either followed here by the pointer or handed to the window
 * manager, depending on who has the window in its care.
 */
#include "host/linux/builtin_commands.h"

#include <cmath>

#include "host/geometry.h"
#include "host/linux/page_channel.h"
#include "host/linux/pointer_drag.h"

namespace qz::host {
namespace {

void emit_event(const std::string& command, const Json& args, const PageReply& answer, const HostWindows& windows) {
  const Json* event = args.is_object() && args.contains("event") ? &args["event"] : nullptr;
  if (event == nullptr || !event->is_string()) {
    // The 13 characters dropped are the prefix up to and including the bar, so the error names
    // just emit or emit_to.
    answer(Error{"invalid args `event` for command `" + command.substr(13) + "`"});
    return;
  }
  const Json payload = args.contains("payload") ? args["payload"] : Json(nullptr);
  if (command == "plugin:event|emit") {
    for (const auto& [label, w] : windows) deliver_event(w->view, event->get<std::string>(), payload);
  } else {
    const std::string target =
        args.contains("target") && args["target"].is_string() ? args["target"].get<std::string>() : std::string();
    // A target that matches no window is not an error; the page still gets the null answer below.
    if (HostWindow* to = find_window(windows, target)) deliver_event(to->view, event->get<std::string>(), payload);
  }
  answer(Json(nullptr));
}

void start_drag(HostWindow& w, bool move) {
  HostWindow* moved = &w;
  GtkWidget* view = GTK_WIDGET(w.view);
  // The window manager moves and resizes the windows in its care; the others follow the pointer here.
  if (move && (w.care->unmanaged() || !window_manager_moves_windows(w.window))) {
    // A window parked while it is dragged (the collapse key expands from the bubble) stays parked.
    begin_pointer_drag(view, [moved](LogicalPoint to) {
      if (is_parked_x(moved->care->target().x)) return false;
      // The second argument passes on the window's present state, so a drag does not change who
      // manages it.
      moved->care->move(to, moved->care->unmanaged());
      return true;
    });
  } else if (!move && w.care->unmanaged()) {
    begin_pointer_resize(view, [moved](int width, int height) {
      gtk_window_resize(GTK_WINDOW(moved->window), width, height);
    });
  } else if (const auto press = held_press(view)) {
    // The window manager takes over the press in progress and needs its root position. When no
    // press is held, nothing starts.
    const int x = static_cast<int>(std::lround(press->x_root));
    const int y = static_cast<int>(std::lround(press->y_root));
    if (move) {
      gtk_window_begin_move_drag(GTK_WINDOW(w.window), 1, x, y, GDK_CURRENT_TIME);
    } else {
      gtk_window_begin_resize_drag(GTK_WINDOW(w.window), GDK_WINDOW_EDGE_SOUTH_EAST, 1, x, y, GDK_CURRENT_TIME);
    }
  }
}

}  // namespace

bool run_builtin_command(HostWindow& from, const std::string& command, const Json& args, const PageReply& answer,
                         const HostWindows& windows) {
  // Nothing is recorded for a listener, since events are delivered to pages without asking who
  // listens.
  if (command == "plugin:event|listen" || command == "plugin:event|unlisten") {
    answer(Json(nullptr));
    return true;
  }
  if (command == "plugin:event|emit" || command == "plugin:event|emit_to") {
    emit_event(command, args, answer, windows);
    return true;
  }
  if (command == "plugin:window|start_dragging" || command == "plugin:window|start_resize_dragging") {
    start_drag(from, command == "plugin:window|start_dragging");
    // The answer is null whether or not a drag started.
    answer(Json(nullptr));
    return true;
  }
  return false;
}

}  // namespace qz::host
