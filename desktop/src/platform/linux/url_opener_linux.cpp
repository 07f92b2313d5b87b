/*
 * Starts xdg-open for a URL and tells the caller once whether it worked. A timer and a child watch
 * run on GLib's default main context: an early exit is judged by its status, while a child still
 * running after 5000 ms counts as success. The Launch is freed when the child has ended, not when
 * the caller is told.
 */
#include "platform/url_opener.h"

#include <glib.h>

namespace qz::platform {
namespace {

constexpr guint kHandlerFoundAfterMs = 5000;

// One launch of xdg-open, alive until its child watch has reaped the process.
struct Launch {
  OpenDone done;  // emptied once told
  guint still_running_source = 0;

  void tell(bool opened) {
    if (!done) return;
    OpenDone once = std::move(done);
    done = nullptr;
    once(opened);
  }
};

gboolean on_still_running(gpointer data) {
  auto* launch = static_cast<Launch*>(data);
  // Returning G_SOURCE_REMOVE ends this source, so on_child_ended must not remove it again.
  launch->still_running_source = 0;
  launch->tell(true);
  return G_SOURCE_REMOVE;
}

void on_child_ended(GPid pid, gint wait_status, gpointer data) {
  auto* launch = static_cast<Launch*>(data);
  g_spawn_close_pid(pid);
  if (launch->still_running_source != 0) g_source_remove(launch->still_running_source);
  launch->tell(g_spawn_check_wait_status(wait_status, nullptr));
  delete launch;
}

}  // namespace

void open_with_default_handler(const std::string& url, OpenDone done) {
  if (url.empty()) return done(false);
  std::string program = "xdg-open";
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  GPid pid = 0;
  // Without G_SPAWN_DO_NOT_REAP_CHILD the child watch could not wait for the process and read its
  // status.
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD);
  if (!g_spawn_async(nullptr, argv, nullptr, flags, nullptr, nullptr, &pid, nullptr)) return done(false);
  auto* launch = new Launch{std::move(done)};
  launch->still_running_source = g_timeout_add(kHandlerFoundAfterMs, on_still_running, launch);
  g_child_watch_add(pid, on_child_ended, launch);
}

}  // namespace qz::platform
