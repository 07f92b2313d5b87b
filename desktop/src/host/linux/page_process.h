#pragma once
// The web context of the program's views and the page process they share. Event-loop thread only.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace qz::host {

class PageProcess {
 public:
  // The views' storage lives under `web_data_dir`.
  explicit PageProcess(const std::filesystem::path& web_data_dir);
  PageProcess(const PageProcess&) = delete;
  PageProcess& operator=(const PageProcess&) = delete;

  // A view in the first view's page process.
  WebKitWebView* new_view(WebKitUserContentManager* content);

  // Called once on the loop when the views' page process has ended, with every view still in
  // place; the views made after start_over() share a new process.
  void on_gone(std::function<void()> handler) { on_gone_ = std::move(handler); }
  void start_over();

  // Loads `url` into `view` now, or once the shared process has committed its first page.
  void load(WebKitWebView* view, const std::string& url);

  // The address `view` waits to load.
  std::optional<std::string> held_url(WebKitWebView* view) const;

 private:
  static void on_first_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean report_gone(gpointer self);
  void release_held_loads();

  WebKitWebContext* context_ = nullptr;
  WebKitSettings* settings_ = nullptr;
  WebKitWebView* first_view_ = nullptr;  // views live as long as the host
  bool first_view_committed_ = false;
  std::set<WebKitWebView*> joined_;  // the views that joined the first one's process
  std::map<WebKitWebView*, std::string> held_;
  std::function<void()> on_gone_;
  bool gone_reported_ = false;  // the views' process ended and the handler is yet to run
};

}  // namespace qz::host
