#pragma once
// One of the host's windows: the GTK toplevel, its page view and what the host keeps about it.
// Event-loop thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_text.h"
#include "common/result.h"
#include "host/host.h"
#include "host/linux/window_care.h"
#include "host/linux/window_shadow.h"

namespace qz::host {

struct HostWindow;

using PageReply = std::function<void(Result<Json>)>;

// What a window's signals ask of the host that owns it.
class WindowOwner {
 public:
  // A close request of the window manager; true cancels it.
  virtual bool close_requested(const std::string& label) = 0;
  // Whether a frame of a view may load `url`.
  virtual bool navigation_allowed(const std::string& url) const = 0;
  // A link the page sends out of the program (a new window, a modified click).
  virtual void open_outside(const std::string& url) const = 0;
  // A page call that passed the capability check; `answer` is called exactly once.
  virtual void page_call(HostWindow& from, const std::string& command, const Json& args,
                         const PageReply& answer) = 0;

 protected:
  ~WindowOwner() = default;
};

struct HostWindow {
  WindowOwner* owner = nullptr;
  std::string label;
  std::uint16_t port = 0;  // pages of this port get the channel
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::unique_ptr<WindowCare> care;
  std::unique_ptr<WindowShadow> shadow;  // main and memo
  bool popup = false;  // the bubble and the memo: always outside the window manager's care
  bool transparent = false;
  std::optional<Rgba> background;
  bool rounded = false;
  bool keep_above = false;
  bool skip_taskbar = false;
  bool focus_on_show = true;
  bool shown_once = false;
  bool focus_on_arrival = false;
  bool kept_over_game = false;  // shown outside the manager's care while a full-screen game has the focus  // asked for while the window was on its way into the manager's care
};

using HostWindows = std::map<std::string, std::unique_ptr<HostWindow>, std::less<>>;

inline HostWindow* find_window(const HostWindows& windows, std::string_view label) {
  const auto it = windows.find(label);
  return it == windows.end() ? nullptr : it->second.get();
}

inline double scale_of(const HostWindow& w) { return gtk_widget_get_scale_factor(w.window); }

// The shadow's margin around the content, logical pixels: the content is the client area.
inline int margin_of(const HostWindow& w) { return w.shadow ? w.shadow->margin() : 0; }

}  // namespace qz::host
