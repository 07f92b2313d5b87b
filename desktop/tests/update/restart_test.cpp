// The window command restart_update end to end: a stand-in program (restart_probe.cpp) takes a
// ready package, installs it over itself and becomes the new program in the same process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/child_process.h"
#include "support/file_text.h"
#include "support/running_server.h"

namespace qz::update {
namespace {

namespace fs = std::filesystem;

using testing::read_text;

// A fatal assertion needs a function that returns void, and it leaves only this helper, not the
// test that called it.
void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// The new program: writes down how it was started and ends with 7.
constexpr const char* kNewProgram = R"(#!/bin/sh
{
  echo "pid $$"
  echo "arg0 $0"
  for a in "$@"; do echo "arg $a"; done
  echo "mark $QZ_PROBE_MARK"
  ls -l /proc/$$/fd/ | grep -c socket: || true
} > "$QZ_PROBE_OUT"
exit 7
)";

TEST(RestartUpdate, InstallsTheSignedPackageAndBecomesTheNewProgram) {
  testing::TempDir dir;
  const std::string d = dir.path().string();
  for (const char* name : {"release", "other"}) {
    // -W makes keys without a password, so signing needs no prompt. The program is given only
    // release.pub, which makes "other" a valid key that it does not accept.
    run("minisign -G -W -p " + d + "/" + name + ".pub -s " + d + "/" + name + ".key > /dev/null");
  }
  const fs::path src = dir.path() / "src";
  testing::write_file(src / "zumbrix5-desk", kNewProgram);
  // tar records the permission bits, so the script has to be executable before it is packed.
  fs::permissions(src / "zumbrix5-desk", fs::perms::owner_all);
  const std::string package = d + "/package.tar.gz";
  run("tar -czf " + package + " -C " + src.string() + " zumbrix5-desk");

  struct Case {
    const char* name;
    const char* key;  // the key the package is signed with
    bool restarts;
  };
  for (const Case& c : {Case{"signed with the release key", "release", true},
                        Case{"signed with another key", "other", false}}) {
    SCOPED_TRACE(c.name);
    // With the old signature gone, the one used below can only come from this round's key.
    fs::remove(package + ".minisig");
    run("minisign -S -s " + d + "/" + c.key + ".key -m " + package + " -t 'zumbrix5-desk 9.0.0' < /dev/null > /dev/null");
    // Each case gets its own folder, because the first one replaces its program file. The folder
    // is also the runtime directory, which keeps the two instances apart.
    const fs::path app = dir.path() / (std::string("app-") + c.key);
    fs::create_directories(app);
    const fs::path program = app / "zumbrix5-desk";
    fs::copy_file(QZ_RESTART_PROBE, program);
    // Read before the start, to compare with the file after a refusal.
    const std::string probe_bytes = read_text(program);
    const fs::path out = dir.path() / (std::string("started-") + c.key);

    // "two words" shows that argument boundaries survive: the script prints one line per argument,
    // so a split would give an extra line.
    testing::ChildProcess old_program(
        {.args = {program.string(), "--autostart", "two words"},
         .env = testing::test_environment({{"QZ_UPDATE_PUBKEY", read_text(dir.path() / "release.pub")},
                                          {"QZ_PROBE_PACKAGE", package},
                                          {"QZ_PROBE_SIGNATURE", package + ".minisig"},
                                          {"QZ_PROBE_OUT", out.string()},
                                          {"QZ_PROBE_MARK", "kept"},
                                          {"QZ_NO_UPDATE", "1"},
                                          {"HOME", d},
                                          {"XDG_RUNTIME_DIR", app.string()}}),
         .stdin_fd = testing::kNullStream,
         .stdout_fd = testing::kNullStream});
    // The script prints its own process id, which equals this one only if the new program took
    // over the process and was not started as a child.
    const pid_t pid = old_program.pid();
    const auto code = old_program.wait_for(std::chrono::seconds(30));
    ASSERT_TRUE(code.has_value()) << "the program did not end";
    if (!c.restarts) {
      // The probe ends with 4 when the command answered with null, and with 5 when no such answer
      // came. The missing output file shows that the script did not run.
      EXPECT_EQ(*code, 4) << "refused: the command answers and the program goes on";
      EXPECT_FALSE(fs::exists(out));
      EXPECT_EQ(read_text(program), probe_bytes) << "the program file is untouched";
      continue;
    }
    // The same process runs the new program file with the old command line and environment.
    EXPECT_EQ(*code, 7);
    EXPECT_EQ(read_text(program), kNewProgram);
    std::ostringstream expected;
    // The final 0 is the script's count of open sockets: the single-instance socket held by the
    // old program must not reach the new one.
    expected << "pid " << pid << "\narg0 " << program.string() << "\narg --autostart\narg two words\nmark kept\n"
             << "0\n";
    EXPECT_EQ(read_text(out), expected.str()) << "the last line counts the sockets the new program inherited";
  }
}

}  // namespace
}  // namespace qz::update
