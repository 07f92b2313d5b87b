// A 200 MB voice package file downloaded from a loopback host by the program's downloader and
// by curl, in the same run: the best time of each, their ratio, and the program's peak memory
// during its downloads (the high-water mark of its resident memory, reset before them). The time
// of hashing the file alone, from the page cache, shows what the verification adds.
//   bench_voice_download [megabytes] [runs]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/sha256_stream.h"
#include "voice/package_download.h"
#include "voice/voice_input.h"

// Compares two downloaders against a small HTTP server that runs on threads of this same process.
// main writes a pseudo-random file and hashes it on the way, serves it, then in each run times
// download_file, curl and a plain hash of the source, keeping the lowest time of each. Since the
// server shares the process, its memory counts in the reported peak too; sendfile keeps the file's
// contents out of it. environ is what curl_seconds passes on as curl's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Serves the one file to every request, from the page cache with sendfile.
std::uint16_t serve_file(const std::filesystem::path& file) {
  // Close-on-exec keeps the listener out of the curl child process; the accepted sockets below get
  // the same flag.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is still zero here, so the system picks a free one, and getsockname then reads it
  // back into address for the return value.
  bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listener, 16);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  // The thread is detached and loops until the process ends. It captures by value because
  // serve_file returns while it is still running.
  std::thread([listener, file] {
    for (;;) {
      const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::thread([client, file] {
        char head[4096];
        std::string request;
        // A request may arrive in several reads, so it collects bytes up to the blank line that
        // ends the headers. The path in it is not looked at.
        while (request.find("\r\n\r\n") == std::string::npos) {
          const ssize_t n = read(client, head, sizeof head);
          if (n <= 0) break;
          request.append(head, static_cast<std::size_t>(n));
        }
        const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        fstat(fd, &info);
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(info.st_size) +
                                  "\r\nConnection: close\r\n\r\n";
        if (write(client, reply.data(), reply.size()) == static_cast<ssize_t>(reply.size())) {
          off_t offset = 0;
          // sendfile may send less than asked and advances offset itself, so the loop carries on
          // from there. It ends at the full size, or on an error such as the client hanging up.
          while (offset < info.st_size && sendfile(client, fd, &offset, static_cast<std::size_t>(info.st_size - offset)) > 0) {
          }
        }
        close(fd);
        close(client);
      }).detach();
    }
  }).detach();
  return ntohs(address.sin_port);
}

long peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The value follows the six characters of "VmHWM:"; stol skips the blanks before the number
    // and stops at the unit, kB. Without such a line the result is -1.
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// On Linux, writing 5 here sets the peak back to the current resident size, so the next reading
// covers only what came after.
void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The time includes starting the curl process. With -f an HTTP error status becomes a failing exit
// code, and any failure returns -1 in place of a time.
double curl_seconds(const std::string& url, const std::filesystem::path& out) {
  std::vector<std::string> args = {"curl", "-s", "-f", "-o", out.string(), url};
  // The pointers lead into the strings of args, so args must stay unchanged until the spawn. The
  // null pointer at the end is required by posix_spawnp.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = -1;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds_since(start) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 200;
  const int runs = argc > 2 ? std::stoi(argv[2]) : 3;
  const auto folder = std::filesystem::temp_directory_path() / ("qz-voice-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder / "served");
  const auto source = folder / "served" / "big.bin";
  qz::Sha256Stream hasher;
  {
    // The enclosing block closes the stream at its end, so the whole file is written out before
    // the server offers it.
    std::ofstream out(source, std::ios::binary);
    std::mt19937_64 random(7);
    std::vector<std::uint64_t> piece(1 << 17);  // 1 MiB
    for (std::size_t written = 0; written < megabytes * 1000000;) {
      for (auto& word : piece) word = random();
      // The last piece is cut to fit, as a megabyte here is 1,000,000 bytes and a piece is
      // 1,048,576. For 200 MB that makes 190 full pieces and one of 770,560 bytes.
      const std::size_t bytes = std::min(piece.size() * 8, megabytes * 1000000 - written);
      out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(bytes));
      hasher.update(std::string_view(reinterpret_cast<const char*>(piece.data()), bytes));
      written += bytes;
    }
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(serve_file(source)) + "/big.bin";
  qz::voice::VoiceInput input(qz::voice::built_in_voice_settings());
  const qz::voice::DownloadItem item{
      .url = url, .sha256 = hasher.finish(), .size_mb = static_cast<std::uint32_t>(megabytes)};

  // Starting values above any expected time, so the first run replaces them; with 0 runs they
  // would be printed as results.
  double best_program = 1e9;
  double best_curl = 1e9;
  double best_hash = 1e9;
  long peak_kib = 0;
  const long before_kib = peak_resident_kib();
  for (int run = 0; run < runs; ++run) {
    std::filesystem::remove(folder / "big.bin");
    reset_peak_resident();
    const auto start = Clock::now();
    const auto got = qz::voice::download_file(input, item, folder, "Скачиваю модель речи", {});
    const double took = seconds_since(start);
    // Read straight after the download, before the hashing below can raise the mark. The reset at
    // the start of each run makes this the highest of the separate peaks.
    peak_kib = std::max(peak_kib, peak_resident_kib());
    if (!got) {
      std::fprintf(stderr, "download failed: %s\n", got.error().message.c_str());
      return 1;
    }
    best_program = std::min(best_program, took);
    std::filesystem::remove(folder / "curl.bin");
    const double curl = curl_seconds(url, folder / "curl.bin");
    if (curl < 0) {
      std::fprintf(stderr, "curl failed\n");
      return 1;
    }
    best_curl = std::min(best_curl, curl);
    const auto hash_start = Clock::now();
    (void)qz::file_sha256(source);
    best_hash = std::min(best_hash, seconds_since(hash_start));
  }
  std::filesystem::remove_all(folder);
  const double mb = static_cast<double>(megabytes);
  std::printf("file: %zu MB from 127.0.0.1, best of %d runs each\n", megabytes, runs);
  std::printf("program: %.3f s (%.0f MB/s)   curl: %.3f s (%.0f MB/s)   program / curl: %.2f\n", best_program,
              mb / best_program, best_curl, mb / best_curl, best_program / best_curl);
  std::printf("SHA-256 of the file alone: %.3f s\n", best_hash);
  std::printf("program peak resident memory during its downloads: %.1f MB (%.1f MB before them)\n", peak_kib / 1024.0,
              before_kib / 1024.0);
  return 0;
}
