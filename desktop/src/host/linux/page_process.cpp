#include "host/linux/page_process.h"

namespace qz::host {

PageProcess::PageProcess(const std::filesystem::path& web_data_dir) {
  const std::string data = web_data_dir.string();
  const std::string cache = (web_data_dir / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  settings_ = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings_, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings_, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings_, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

WebKitWebView* PageProcess::new_view(WebKitUserContentManager* content) {
  // Views that share a process share one settings object too: settings changed on a view after
  // it joined crash the shared process.
  WebKitWebView* view =
      first_view_ ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first_view_, "settings",
                                                 settings_, "user-content-manager", content, nullptr))
                  : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", settings_,
                                                 "user-content-manager", content, nullptr));
  if (first_view_) {
    joined_.insert(view);
  } else {
    first_view_ = view;
    g_signal_connect(view, "load-changed", G_CALLBACK(&PageProcess::on_first_load_changed), this);
  }
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&PageProcess::on_process_gone), this);
  return view;
}

void PageProcess::load(WebKitWebView* view, const std::string& url) {
  // A view that joins the shared page process while that process is still starting sometimes
  // never sends its request: it waits until the first view's page is committed.
  if (joined_.contains(view) && !first_view_committed_) {
    held_[view] = url;
  } else {
    webkit_web_view_load_uri(view, url.c_str());
  }
}

std::optional<std::string> PageProcess::held_url(WebKitWebView* view) const {
  const auto it = held_.find(view);
  if (it == held_.end()) return std::nullopt;
  return it->second;
}

// A failed load commits its error page too.
void PageProcess::on_first_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<PageProcess*>(self)->release_held_loads();
}

void PageProcess::release_held_loads() {
  if (first_view_committed_) return;
  first_view_committed_ = true;
  for (const auto& [view, url] : held_) webkit_web_view_load_uri(view, url.c_str());
  held_.clear();
}

void PageProcess::start_over() {
  first_view_ = nullptr;
  first_view_committed_ = false;
  joined_.clear();
  held_.clear();
}

// Every view of the process gets its own signal: they are answered once, together.
void PageProcess::on_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  auto* pages = static_cast<PageProcess*>(self);
  if (pages->gone_reported_) return;
  pages->gone_reported_ = true;
  g_idle_add(&PageProcess::report_gone, pages);
}

gboolean PageProcess::report_gone(gpointer self) {
  auto* pages = static_cast<PageProcess*>(self);
  pages->gone_reported_ = false;
  if (pages->on_gone_) pages->on_gone_();
  return G_SOURCE_REMOVE;
}

}  // namespace qz::host
