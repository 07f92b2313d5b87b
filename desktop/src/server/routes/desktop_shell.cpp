/*
 * Keeps the first installed shell for the process; later installs change nothing, and
 * desktop_shell() gives null before the first.
 */
#include "server/routes/desktop_shell.h"

#include <atomic>
#include <mutex>

namespace qz::server {
namespace {

std::once_flag installed_once;
std::shared_ptr<DesktopShell> installed_shell;
std::atomic<DesktopShell*> current{nullptr};

}  // namespace

void install_desktop_shell(std::shared_ptr<DesktopShell> shell) {
  std::call_once(installed_once, [&] {
    installed_shell = std::move(shell);
    // Release pairs with the acquire in desktop_shell(): a thread that sees the pointer also sees
    // the object behind it fully built.
    current.store(installed_shell.get(), std::memory_order_release);
  });
}

DesktopShell* desktop_shell() { return current.load(std::memory_order_acquire); }

}  // namespace qz::server
