// The rescue file kept current by a forked process: its snapshot is the
// buffer as it stood at the fork, whatever the editor does meanwhile, and a
// process killed before its end leaves the snapshot before it whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "support/kept_rescue_fixture.h"

namespace {

class PosixRescueKeepingTest : public KeptRescueFixture {
 protected:
  PosixRescueKeepingTest() {
    std::string text;
    for (int n = 0; n < 20000; ++n) {
      text += "line " + std::to_string(n) + std::string(static_cast<size_t>(n % 70), '.') + "\n";
    }
    edit(text);
    EXPECT_EQ(::pipe(gate), 0);
    EXPECT_EQ(::pipe(started), 0);
    platform.background = TestPlatform::Background::system;
    // The forked process tells its number and waits for the gate before it
    // closes the new file, its text written.
    const pid_t editor = ::getpid();
    platform.beforeStep = [this, editor](SaveStep step) {
      if (step != SaveStep::close || ::getpid() == editor) return;
      const pid_t self = ::getpid();
      [[maybe_unused]] auto w = ::write(started[1], &self, sizeof self);
      char open;
      [[maybe_unused]] auto r = ::read(gate[0], &open, 1);
    };
  }
  ~PosixRescueKeepingTest() override {
    for (int fd : {gate[0], gate[1], started[0], started[1]}) ::close(fd);
  }

  pid_t rewriteStarted() {
    pid_t child = 0;
    EXPECT_EQ(::read(started[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
    return child;
  }
  void openGate() { ASSERT_EQ(::write(gate[1], "", 1), 1); }

  // The editor takes the rewrite's end as it looks between keys.
  void awaitRewriteEnd() {
    while (ed.keeping.running) {
      keepRescueWhileWaiting(ed);
      ::usleep(1000);
    }
  }

  int gate[2] = {-1, -1};
  int started[2] = {-1, -1};
};

TEST_F(PosixRescueKeepingTest, TheSnapshotIsTheBufferAtTheForkWhateverTheEditorDoesMeanwhile) {
  type(":set return<CR>");
  type("x");
  idle(1000);
  rewriteStarted();
  const std::string atFork = buffer("\r\n");
  // The same lines changed, removed and new ones linked in while the
  // snapshot is written.
  type("ddjx10ddOnew<Esc>:set noreturn<CR>");
  EXPECT_TRUE(ed.keeping.running);
  openGate();
  awaitRewriteEnd();
  EXPECT_EQ(dir.read("notes.txt.rescue"), atFork);
  // The changes made meanwhile go in the next one.
  idle(1000);
  rewriteStarted();
  openGate();
  awaitRewriteEnd();
  EXPECT_EQ(dir.read("notes.txt.rescue"), buffer());
  EXPECT_EQ(names(), (std::set<std::string>{"notes.txt", "notes.txt.rescue"}));
}

TEST_F(PosixRescueKeepingTest, AKillDuringARewriteLeavesTheSnapshotBeforeWhole) {
  type("x");
  idle(1000);
  rewriteStarted();
  openGate();
  awaitRewriteEnd();
  const std::string first = buffer();
  type("dd");
  idle(1000);
  ::kill(rewriteStarted(), SIGKILL);
  awaitRewriteEnd();
  EXPECT_EQ(dir.read("notes.txt.rescue"), first);
  EXPECT_EQ(names(), (std::set<std::string>{"notes.txt", "notes.txt.rescue"}));
  // Tried again.
  idle(5000);
  rewriteStarted();
  openGate();
  awaitRewriteEnd();
  EXPECT_EQ(dir.read("notes.txt.rescue"), buffer());
}

// Readable by the user alone, whatever the folder would give a new file.
TEST_F(PosixRescueKeepingTest, TheRescueFileIsTheUsersAloneWithNoACL) {
  if (std::system("setfacl -d -m u:65534:rw . 2>/dev/null") != 0) {
    GTEST_SKIP() << "no ACLs here (setfacl missing or unsupported)";
  }
  ::umask(0);
  type("x");
  idle(1000);
  rewriteStarted();
  openGate();
  awaitRewriteEnd();
  ::umask(022);
  struct stat st;
  ASSERT_EQ(::stat("notes.txt.rescue", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, ::getuid());
  EXPECT_LT(::getxattr("notes.txt.rescue", "system.posix_acl_access", nullptr, 0), 0);
}

}  // namespace
