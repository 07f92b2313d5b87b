/*
 * Turns system error numbers into short Russian phrases and rewrites the English system messages
 * found inside longer texts. The rewrite searches for the " (os error N)" suffix that
 * os_error_text appends, reads N from it and swaps the message in front for the phrase of
 * russian_os_error, leaving the suffix in place. English wording that the player loses goes to
 * log_line together with the caller's `where`.
 */
#include "common/player_error.h"

#include <cerrno>
#include <charconv>

#include "common/log_line.h"

namespace qz {

std::string russian_os_error(int code) {
  switch (code) {
    case ENOSPC: return "на диске нет места";
    case EDQUOT: return "на диске кончилась квота";
    case EFBIG: return "файл вышел больше, чем позволено";
    case EACCES:
    case EPERM: return "нет доступа";
    case EROFS: return "диск только для чтения";
    case EIO: return "ошибка чтения или записи диска";
    case EMFILE:
    case ENFILE: return "открыто слишком много файлов";
    case ENOMEM: return "не хватило памяти";
    case ENOENT: return "нет такого файла или папки";
    case ENOTDIR: return "на пути к файлу не папка";
    case EISDIR: return "на месте файла папка";
    case EEXIST: return "файл уже есть";
    case ENAMETOOLONG: return "слишком длинное имя файла";
    case ELOOP: return "слишком много ссылок на пути";
    case EBUSY:
    case ETXTBSY: return "файл занят";
    case EADDRINUSE: return "адрес уже занят";
    case ENOEXEC: return "файл не запускается";
    case EAGAIN: return "система занята, ресурс временно недоступен";
    default: return "ошибка системы";
  }
}

std::string system_errors_for_player(std::string_view where, std::string_view text) {
  constexpr std::string_view kMark = " (os error ";
  std::string out;
  std::size_t done = 0;  // text before this is in `out`
  // On Linux, "save: No space left on device (os error 28)" keeps "save: ", takes the ENOSPC
  // phrase, and gets its suffix from the final append, because done stops at the mark and not
  // after it.
  for (std::size_t mark = text.find(kMark); mark != std::string_view::npos; mark = text.find(kMark, mark + 1)) {
    const std::size_t digits = mark + kMark.size();
    int code = 0;
    const auto [end, ec] = std::from_chars(text.data() + digits, text.data() + text.size(), code);
    // The end test must come before *end, which would otherwise read past the text; a mark without
    // a closed number stays as it was.
    if (ec != std::errc() || end == text.data() + text.size() || *end != ')') continue;
    // The system's message runs back to the start, or to the ": " or "(" before it.
    const std::string_view before = text.substr(done, mark - done);
    const std::size_t colon = before.rfind(": ");
    const std::size_t bracket = before.rfind('(');
    std::size_t start = 0;
    if (colon != std::string_view::npos) start = colon + 2;
    if (bracket != std::string_view::npos && bracket + 1 > start) start = bracket + 1;
    out.append(before.substr(0, start));
    out += russian_os_error(code);
    done = mark;
  }
  // A match at offset 0 leaves done at 0, so out is tested too.
  if (done == 0 && out.empty()) return std::string(text);
  out.append(text.substr(done));
  if (out != text) log_line(std::string(where) + ": " + std::string(text));
  return out;
}

std::string library_error_for_player(std::string_view where, std::string_view text, std::string russian) {
  log_line(std::string(where) + ": " + std::string(text));
  return russian;
}

}  // namespace qz
