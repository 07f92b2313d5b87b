#include "voice/voice_log.h"

#include <chrono>
#include <cstdio>

#include "common/log_line.h"
#include "common/utf8.h"
#include "platform/app_root.h"
#include "platform/file_write.h"

namespace qz::voice {
namespace {

constexpr std::uintmax_t kRotateAbove = 200000;

long long unix_seconds() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds < 0 ? 0 : seconds;
}

void escape_byte(std::string& out, unsigned char c) {
  switch (c) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
}

}  // namespace

std::filesystem::path voice_dir() { return platform::app_root_dir() / "data" / "voice"; }

std::string escape_log_text(std::string_view text) {
  const std::string valid = utf8_lossy(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const auto c = static_cast<unsigned char>(valid[i]);
    // C1 controls are U+0080..U+009F, written as C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
      escape_byte(out, static_cast<unsigned char>(valid[++i]));
    } else if (c < 0x20 || c == 0x7F) {
      escape_byte(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void voice_log(std::string_view text) {
  const std::filesystem::path log = voice_dir() / "voice.log";
  std::error_code ec;
  // Only the log itself is measured and rotated, never what a link there leads to.
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(log, ec))) {
    const auto size = std::filesystem::file_size(log, ec);
    if (!ec && size > kRotateAbove) std::filesystem::rename(log, voice_dir() / "voice.old.log", ec);
  }

  const std::string line = std::to_string(unix_seconds()) + " " + escape_log_text(text) + "\n";
  using std::filesystem::perms;
  const Status written =
      platform::append_to_file(log, line, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
  // A missing folder or a full disk stay quiet; a link or another kind of file put there is told.
  if (!written && written.error().kind == ErrorKind::forbidden) {
    log_line("voice log: " + log.string() + ": " + written.error().message);
  }
}

}  // namespace qz::voice
