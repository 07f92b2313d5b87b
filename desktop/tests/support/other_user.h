#pragma once
// A user other than the test's, for a program that must meet a file it cannot write: a file of
// the test's own user, mode 0644, is such a file for a program run as this user, also when the
// test runs as root (whom no mode stops).

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qz::testing {

struct OtherUser {
  uid_t uid = 0;
  gid_t gid = 0;
};

// "nobody" when the test runs as root; nothing otherwise (no other user can be taken on).
std::optional<OtherUser> other_user();

// The command that starts a program as that user (ServerOptions::wrapper).
std::vector<std::string> run_as_wrapper(const OtherUser& user);

// Gives the folder and everything in it to that user.
void give_tree_to(const OtherUser& user, const std::filesystem::path& folder);

// The wrapper that starts the program as the other user, who is given `tree` once `made` (a
// folder in it) is there: files the test places later in it stay the test's. Nothing, with a note
// on standard output, when no other user can be taken on.
std::optional<std::vector<std::string>> program_as_tree_owner(const std::filesystem::path& made,
                                                              const std::filesystem::path& tree);

// Runs `work` in a child process of this test as that user; its result, false when the child
// did not end normally.
bool run_as(const OtherUser& user, const std::function<bool()>& work);

}  // namespace qz::testing
