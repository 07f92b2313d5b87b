/*
 * Logs the message, then leaves through std::exit, so atexit handlers and static destructors still
 * run.
 */
#include "common/fatal.h"

#include <cstdlib>

#include "common/log_line.h"

namespace qz {

void fatal_error(std::string_view message) {
  log_line(message);
  std::exit(EXIT_FAILURE);
}

}  // namespace qz
