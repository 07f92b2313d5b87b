#pragma once
// The tray icon's menu and what its clicks do.

#include "common/result.h"
#include "host/host.h"

namespace qz::host {

// Builds the tray icon with its menu; the error of the step that failed otherwise.
Status tray_menu(Host& host);

void tray_click_handler(Host& host, const TrayEvent& event);
void tray_menu_handler(Host& host, std::string_view id);

}  // namespace qz::host
