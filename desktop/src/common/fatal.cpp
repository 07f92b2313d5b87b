#include "common/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace qz {

void fatal_error(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::exit(EXIT_FAILURE);
}

}  // namespace qz
