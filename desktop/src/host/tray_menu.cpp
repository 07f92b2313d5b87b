/*
 * Connects the tray icon to the window actions. tray_menu registers two callbacks that hold a
 * plain pointer to the host, so they must not run once it is gone. The ids in the menu list must
 * match those compared in tray_menu_handler, where an unknown id does nothing.
 */
#include "host/tray_menu.h"

#include "host/geometry.h"
#include "host/placement.h"

namespace qz::host {

Status tray_menu(Host& host) {
  TraySpec spec;
  spec.tooltip = "Zumbrix5 AI";
  spec.menu = {{"open", "Открыть окно"},
               {"mini", "Свернуть в значок"},
               {"corner", "Вернуть окно в угол экрана"},
               {"", ""},
               {"quit", "Выход"}};
  Host* handle = &host;
  spec.on_menu = [handle](std::string_view id) { tray_menu_handler(*handle, id); };
  spec.on_event = [handle](const TrayEvent& event) { tray_click_handler(*handle, event); };
  return host.create_tray(std::move(spec));
}

void tray_click_handler(Host& host, const TrayEvent& event) {
  // Acting on the release alone keeps a press report of the same click from restoring a second
  // time.
  if (event.kind == TrayEvent::Kind::click && event.button == TrayEvent::Button::left && event.released) {
    restore_main_window(host);
  }
}

void tray_menu_handler(Host& host, std::string_view id) {
  if (id == "open") {
    restore_main_window(host);
  } else if (id == "mini") {
    restore_main_window(host);
    // The window is brought back first; nothing here shrinks it, the `toggle` event only asks for
    // that.
    if (host.has_window(kMain)) host.emit("toggle", Json(nullptr));
  } else if (id == "corner") {
    show_main_window(host, true);
  } else if (id == "quit") {
    host.request_exit(0);
  }
}

}  // namespace qz::host
