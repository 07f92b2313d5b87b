#pragma once
// The tray icon as a StatusNotifier item on the session bus. The panel draws it from the
// picture, shows its tooltip, opens its menu (served as a dbusmenu) on a right click and calls
// `Activate` on a left click. The item registers with the panel's watcher whenever one appears.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

#include "common/result.h"
#include "host/host.h"
#include "host/linux/tray_icon.h"

namespace qz::host {

// Event-loop thread; the item answers on this thread's main context.
Result<std::unique_ptr<GtkTray>> make_status_notifier_item(TraySpec spec, GdkPixbuf* icon);

}  // namespace qz::host
