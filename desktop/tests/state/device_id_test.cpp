/*
 * Checks how the device id is derived and where its input comes from. With a machine id, the
 * device id is the first 32 hex digits of a SHA-256 digest and no file is touched. Without one, an
 * installation id is read from a file, or made and stored there, and then hashed in the same way,
 * so the device id stays the same as long as that file does.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "state/device_id.h"
#include "support/file_text.h"
#include "support/running_server.h"

namespace qz {
namespace {

// SHA-256 from the system's own tool, independent of the program's implementation.
std::string sha256sum_of(const std::string& text) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "in", text);
  const std::string command = "sha256sum '" + (dir.path() / "in").string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  char digest[65] = {};
  // The tool prints 64 hex digits before the file name, so reading 64 bytes takes the digest
  // alone. If fewer arrive, the shorter text makes the comparison fail.
  const size_t n = std::fread(digest, 1, 64, pipe);
  pclose(pipe);
  return std::string(digest, n);
}

using testing::read_text;

TEST(DeviceId, IsTheDigestPrefixOfTheProductNameAndMachineId) {
  for (const std::string machine : {"4c4c4544-0042-3510-8048-b2c04f4e3132", "", "машина"}) {
    const std::string id = device_id_from_machine_id(machine);
    EXPECT_EQ(id, sha256sum_of("zumbrix5|" + machine).substr(0, 32)) << machine;
    EXPECT_EQ(id.size(), 32u);
  }
}

TEST(DeviceId, MachineIdMakesNoInstallationFile) {
  testing::TempDir dir;
  const auto file = dir.path() / "install_id";
  EXPECT_EQ(device_id(std::string("X"), file), device_id_from_machine_id("X"));
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(DeviceId, InstallationIdIsMadeOnceAndKept) {
  testing::TempDir dir;
  const auto file = dir.path() / "install_id";
  const std::string first = device_id(std::nullopt, file);
  const std::string stored = read_text(file);
  ASSERT_FALSE(stored.empty());
  EXPECT_EQ(stored.find_first_not_of("0123456789abcdef"), std::string::npos) << stored;
  // A new id has no leading zero.
  EXPECT_NE(stored.front(), '0');
  // The "install:" prefix is part of the hashed text, so an installation id and an equal machine
  // id give different device ids.
  EXPECT_EQ(first, device_id_from_machine_id("install:" + stored));
  EXPECT_EQ(device_id(std::nullopt, file), first);
}

TEST(DeviceId, InstallationFileIsTrimmedAndMayBeEmpty) {
  testing::TempDir dir;
  const auto file = dir.path() / "install_id";
  struct Case {
    std::string content;
    std::string id;
  } const cases[] = {
      {"17a0f3\n", "17a0f3"},
      {"\xE2\x80\x83 17a0f3\r\n\xC2\xA0", "17a0f3"},
      {"", ""},
      {" \t\n", ""},
      {"a b", "a b"},
  };
  // Unicode blanks such as U+2003 and U+00A0 are trimmed at both ends, while a blank inside stays.
  // An empty file counts as an existing id and is not filled with a new one.
  for (const auto& c : cases) {
    testing::write_file(file, c.content);
    EXPECT_EQ(installation_id(file), c.id);
    EXPECT_EQ(read_text(file), c.content) << "an existing id is not rewritten";
  }
}

TEST(DeviceId, UnreadableInstallationFileGivesANewId) {
  testing::TempDir dir;
  const auto file = dir.path() / "install_id";
  // These bytes are not UTF-8. Unlike an empty file, such a file is replaced, and the new id is
  // stored for later runs.
  testing::write_file(file, "\xff\xfe");
  const std::string id = installation_id(file);
  EXPECT_NE(id, "\xff\xfe");
  EXPECT_EQ(read_text(file), id);
  // A folder that cannot be written still gives an id for this run.
  EXPECT_FALSE(installation_id(dir.path() / "missing" / "install_id").empty());
}

}  // namespace
}  // namespace qz
