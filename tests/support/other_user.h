// Another user of the machine, for tests that run as root: a forked child
// that drops to uid and gid 65534 and runs a check there.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

constexpr uid_t otherUser = 65534;

inline bool canPlayOtherUser() {
  return ::geteuid() == 0;
}

// The check's result as seen by the other user; false when it could not run.
template <class Check>
bool asOtherUser(Check&& check) {
  const pid_t child = ::fork();
  if (child == 0) {
    const bool dropped = ::setgroups(0, nullptr) == 0 &&
                         ::setresgid(otherUser, otherUser, otherUser) == 0 &&
                         ::setresuid(otherUser, otherUser, otherUser) == 0;
    ::_exit(dropped && check() ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// A folder in the test's own folder (the working directory, which this
// opens for passing through) that every user may write, sticky when asked:
// the other user's files and the test's lie side by side in it.
inline std::string sharedFolder(const std::string& name, bool sticky) {
  ::chmod(".", 0711);
  ::mkdir(name.c_str(), 0777);
  ::chmod(name.c_str(), sticky ? 01777 : 0777);
  return name;
}
