/*
 * Finds the user "nobody" and lets a program, a file tree or a forked piece of test work belong to
 * it. Taking on that user needs root, which other_user checks first.
 */
#include "support/other_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <stdexcept>

namespace qz::testing {

std::optional<OtherUser> other_user() {
  if (geteuid() != 0) return std::nullopt;
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) return std::nullopt;
  return OtherUser{nobody->pw_uid, nobody->pw_gid};
}

std::vector<std::string> run_as_wrapper(const OtherUser& user) {
  return {"setpriv", "--reuid=" + std::to_string(user.uid), "--regid=" + std::to_string(user.gid), "--clear-groups",
          "--"};
}

void give_tree_to(const OtherUser& user, const std::filesystem::path& folder) {
  const auto give = [&](const std::filesystem::path& path) {
    if (lchown(path.c_str(), user.uid, user.gid) != 0) throw std::runtime_error("lchown failed: " + path.string());
  };
  give(folder);
  // The iterator does not enter linked folders and lchown changes a link itself, so nothing a link
  // leads to outside the tree changes hands.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) give(entry.path());
}

std::optional<std::vector<std::string>> program_as_tree_owner(const std::filesystem::path& made,
                                                              const std::filesystem::path& tree) {
  const auto other = other_user();
  if (!other) {
    std::cout << "foreign owner: not shown, no other user can be taken on without root\n";
    return std::nullopt;
  }
  std::filesystem::create_directories(made);
  // Comes after the folder is created, so that it changes owner too.
  give_tree_to(*other, tree);
  return run_as_wrapper(*other);
}

bool run_as(const OtherUser& user, const std::function<bool()>& work) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Groups go first and the user last: once the uid is given up, the process may no longer
    // change its groups.
    const bool became = setgroups(0, nullptr) == 0 && setresgid(user.gid, user.gid, user.gid) == 0 &&
                        setresuid(user.uid, user.uid, user.uid) == 0;
    // _exit skips the exit handlers and stream buffers that the child copied from the test. Only
    // this status comes back; what the work changes in memory is lost.
    _exit(became && work() ? 0 : 1);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace qz::testing
