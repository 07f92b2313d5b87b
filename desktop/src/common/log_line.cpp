#include "common/log_line.h"

#include <cstdio>
#include <string>

namespace qz {

void log_line(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line += '\n';
  // Standard error is unbuffered: one call hands the stream the whole line, under its lock.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace qz
