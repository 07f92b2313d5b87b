// The platform's URL opener with a stand-in xdg-open that ends only when the test says so.
#include "platform/url_opener.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "common/file_bytes.h"
#include "support/running_server.h"

namespace qz::platform {
namespace {

namespace fs = std::filesystem;

// Records its arguments, then exits with the code written into the fifo `code`.
constexpr std::string_view kLauncher = R"(#!/bin/sh
dir=${0%/*}
printf '%s\n' "$#" "$1" > "$dir/args"
read code < "$dir/code"
exit "$code"
)";

class PathOverride {
 public:
  explicit PathOverride(const fs::path& dir) : saved_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    setenv("PATH", dir.c_str(), 1);
  }
  ~PathOverride() { setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

TEST(UrlOpener, ReturnsAtOnceAndTellsTheLaunchersAnswerWhenItEnds) {
  testing::TempDir dir;
  const fs::path launcher = dir.path() / "xdg-open";
  testing::write_file(launcher, kLauncher);
  fs::permissions(launcher, fs::perms::owner_all);
  ASSERT_EQ(mkfifo((dir.path() / "code").c_str(), 0600), 0);
  PathOverride path(dir.path());
  const std::string url = "https://example.org/a b;$(c)";
  for (const auto& [code, opened] : {std::pair{"0", true}, std::pair{"3", false}}) {
    std::optional<bool> told;
    open_with_default_handler(url, [&](bool o) { told = o; });
    EXPECT_FALSE(told) << "the launcher is still waiting for its exit code";
    const int fifo = open((dir.path() / "code").c_str(), O_WRONLY);  // waits for the launcher to read
    ASSERT_GE(fifo, 0);
    ASSERT_EQ(write(fifo, code, 1), 1);
    ASSERT_EQ(write(fifo, "\n", 1), 1);
    close(fifo);
    while (!told) g_main_context_iteration(nullptr, TRUE);
    EXPECT_EQ(*told, opened) << code;
    EXPECT_EQ(read_file_bytes(dir.path() / "args"), "1\n" + url + "\n");
  }
}

TEST(UrlOpener, NothingToStartIsToldAtOnce) {
  testing::TempDir dir;  // no xdg-open in it
  PathOverride path(dir.path());
  for (const char* url : {"https://example.org/", ""}) {
    std::optional<bool> told;
    open_with_default_handler(url, [&](bool o) { told = o; });
    EXPECT_EQ(told, false) << url;
  }
}

}  // namespace
}  // namespace qz::platform
