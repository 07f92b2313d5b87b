/*
 * Turns a word list into a set file: the list is read whole and checked as UTF-8, its lines are
 * fed to a KnownSetWriter, and the bytes go through FileSink into a temporary file. Only when that
 * file is written and closed is it renamed over the output. Failures after its creation go through
 * fail_removing, which deletes it before the process ends.
 */
#include "state/prep_known.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string_view>
#include <system_error>

#include "common/fatal.h"
#include "common/file_bytes.h"
#include "common/result.h"
#include "common/utf8.h"
#include "state/known_set_writer.h"

namespace qz {
namespace {

constexpr std::string_view kUsage = "--prep-known: нужны путь к списку слов и путь к выходному файлу";

// Far above any real word list; an endless input stops here.
constexpr std::size_t kWordListLimit = std::size_t{256} << 20;

Result<std::string> read_word_list(const std::filesystem::path& path) {
  auto text = read_whole_file(path, kWordListLimit);
  if (!text) return Error{"список слов: " + text.error().message};
  if (!is_valid_utf8(*text)) return Error{"список слов: текст не в кодировке UTF-8"};
  return text;
}

// Borrows the file; run_prep_known opens and closes it.
class FileSink final : public ByteSink {
 public:
  explicit FileSink(std::FILE* file) : file_(file) {}
  Status write(std::string_view bytes) override {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
      return Error{"выходной файл: " + os_error_text(errno)};
    }
    return ok_status();
  }

 private:
  std::FILE* file_;
};

// Keys of the word list in file order: lines split at LF, one CR before the LF removed, a last
// line without LF kept whole, empty lines skipped.
Status write_set(std::string_view text, ByteSink& sink) {
  KnownSetWriter writer(sink);
  if (auto s = writer.start(); !s) return s;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf == std::string_view::npos) {
      text = {};
    } else {
      text.remove_prefix(lf + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    if (line.empty()) continue;
    if (auto s = writer.insert(line); !s) return Error{"список слов: " + s.error().message};
  }
  return writer.finish();
}

// A new file beside the output, so the output is replaced only by a complete set.
std::FILE* create_temporary(const std::filesystem::path& output, std::filesystem::path& temporary, int& error) {
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    temporary = output;
    // Staying in the output's folder keeps the later rename within one file system.
    temporary += "." + std::to_string(random() % 1000000000u) + ".tmp";
    // The "x" mode makes fopen fail on an existing file, so a name already taken is never
    // overwritten and only leads to another number.
    std::FILE* file = std::fopen(temporary.c_str(), "wbx");
    if (file) return file;
    error = errno;
    // Errors other than a taken name would repeat, so they end the search at once.
    if (error != EEXIST) return nullptr;
  }
  return nullptr;
}

[[noreturn]] void fail_removing(const std::filesystem::path& temporary, std::string_view message) {
  std::error_code ignored;
  std::filesystem::remove(temporary, ignored);
  fatal_error(message);
}

}  // namespace

int run_prep_known(const std::vector<std::string>& args) {
  // args[0] is the program and args[1] the option itself, so the two paths need four entries.
  if (args.size() < 4 || args[2].empty() || args[3].empty()) fatal_error(kUsage);
  const std::filesystem::path list_path = args[2];
  const std::filesystem::path output = args[3];

  auto text = read_word_list(list_path);
  if (!text) fatal_error(text.error().message);

  std::filesystem::path temporary;
  int create_error = 0;
  std::FILE* file = create_temporary(output, temporary, create_error);
  if (!file) fatal_error("выходной файл " + output.string() + ": " + os_error_text(create_error));
  // Without a second buffer, a failed write shows up in FileSink::write instead of waiting for
  // fclose.
  std::setvbuf(file, nullptr, _IONBF, 0);  // the writer buffers

  FileSink sink(file);
  const Status written = write_set(*text, sink);
  // The file is closed even when writing failed, before it is removed or renamed, and errno is
  // saved before later calls can change it.
  const bool closed = std::fclose(file) == 0;
  const int close_error = errno;
  if (!written) fail_removing(temporary, written.error().message);
  if (!closed) fail_removing(temporary, "выходной файл: " + os_error_text(close_error));

  std::error_code renamed;
  std::filesystem::rename(temporary, output, renamed);
  if (renamed) fail_removing(temporary, "выходной файл " + output.string() + ": " + renamed.message());
  return 0;
}

}  // namespace qz
