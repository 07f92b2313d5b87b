#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/app_root.h"
#include "support/running_server.h"

namespace qz {
namespace {

TEST(AppRootDir, ComesFromTheVariableElseTheProgramFolder) {
  setenv("QZ_APP_ROOT", "/some/root", 1);
  EXPECT_EQ(platform::app_root_dir(), std::filesystem::path("/some/root"));
  setenv("QZ_APP_ROOT", "", 1);
  EXPECT_EQ(platform::app_root_dir(), std::filesystem::path());
  unsetenv("QZ_APP_ROOT");
  EXPECT_EQ(platform::app_root_dir(), std::filesystem::read_symlink("/proc/self/exe").parent_path());
}

}  // namespace
}  // namespace qz
