/*
 * Checks that a root set by the program is returned as given, even an empty path, and that
 * clearing it brings back the folder of the running executable.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/app_root.h"
#include "support/running_server.h"

namespace qz {
namespace {

TEST(AppRootDir, ComesFromTheVariableElseTheProgramFolder) {
  platform::set_app_root_dir("/some/root");
  EXPECT_EQ(platform::app_root_dir(), std::filesystem::path("/some/root"));
  platform::set_app_root_dir(std::filesystem::path());
  EXPECT_EQ(platform::app_root_dir(), std::filesystem::path());
  // Clearing also leaves no root behind for later tests in this process.
  platform::set_app_root_dir(std::nullopt);
  EXPECT_EQ(platform::app_root_dir(), std::filesystem::read_symlink("/proc/self/exe").parent_path());
}

}  // namespace
}  // namespace qz
