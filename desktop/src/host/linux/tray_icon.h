#pragma once
// What the rest of the host knows of a tray icon, whichever kind shows it.

namespace qz::host {

enum class TrayKind { status_icon, status_notifier };

// The name of the tray's picture.
inline constexpr const char* kTrayIconName = "zumbrix5-ai";

class GtkTray {
 public:
  virtual ~GtkTray() = default;
  virtual TrayKind kind() const = 0;
  // Whether a panel shows the icon right now.
  virtual bool shown() const = 0;
};

}  // namespace qz::host
