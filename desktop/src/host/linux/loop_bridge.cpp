/*
 * Carries closures into GLib's main loop as heap-allocated tasks and records when that loop has
 * ended. The one-shot posts share run_once, while watch keeps its task for repeated use; in both
 * cases delete_task frees it when GLib destroys the source.
 */
#include "host/linux/loop_bridge.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

namespace qz::host {
namespace {

using Task = std::function<void()>;

gboolean run_once(gpointer data) {
  (*static_cast<Task*>(data))();
  // Removing the source triggers delete_task, so the task must not be deleted here too.
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<Task*>(data); }

}  // namespace

void LoopBridge::run() {
  running_ = true;
  gtk_main();
  running_ = false;
  {
    // Set under the waiters' mutex, so a caller between testing its condition and going to sleep
    // cannot miss the wake-up.
    std::lock_guard guard(wait_lock_);
    loop_gone_ = true;
  }
  wait_cv_.notify_all();
}

void LoopBridge::quit() {
  if (on_loop_thread()) {
    gtk_main_quit();
  } else {
    post([] { gtk_main_quit(); });
  }
}

bool LoopBridge::gone() const {
  std::lock_guard guard(wait_lock_);
  return loop_gone_;
}

bool LoopBridge::post(Task task) {
  if (gone()) return false;
  g_idle_add_full(G_PRIORITY_DEFAULT, &run_once, new Task(std::move(task)), &delete_task);
  return true;
}

bool LoopBridge::post_later(std::chrono::milliseconds delay, Task task) {
  if (gone()) return false;
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), &run_once, new Task(std::move(task)),
                     &delete_task);
  return true;
}

void LoopBridge::add_urgent(Task job) const {
  g_idle_add_full(G_PRIORITY_HIGH_IDLE, &run_once, new Task(std::move(job)), &delete_task);
}

void LoopBridge::watch(int fd, Task handler) {
  g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, G_IO_IN,
                     [](gint, GIOCondition, gpointer data) -> gboolean {
                       (*static_cast<Task*>(data))();
                       // The source stays installed, so a handler that leaves data unread is
                       // called again at once.
                       return G_SOURCE_CONTINUE;
                     },
                     new Task(std::move(handler)), &delete_task);
}

}  // namespace qz::host
