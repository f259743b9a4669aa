// The steps of a save on POSIX: each does one thing, relative to the
// folder of the file that was opened, and never replaces or follows what
// another user may have put in its way between two steps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "platform/posix/posix_platform.h"
#include "support/other_user.h"
#include "support/test_platform.h"

namespace {

// Takes the steps of a save one by one and looks at the folder afterwards for what each left
// behind. A test opens a target by name, usually makes a temporary file or opens the file in
// place, writes and closes the output, and then renames or replaces. The names are relative, so
// the tests rely on the temporary folder being the current one. Outcomes come back as StepResult,
// and the contents, modes and names are then read separately from the disk. Process limits, system
// call filters and another user's rights are tried apart from the test's own process state.
class PosixWriteTest : public ::testing::Test {
 protected:
  TempDir dir;
  PosixPlatform platform;

  // Collects whatever lies in the folder, so comparing with an exact set also catches a temporary
  // file left behind. The set makes the order of the directory listing irrelevant.
  std::set<std::string> names(const std::string& folder = ".") const {
    std::set<std::string> all;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      all.insert(e.path().filename().string());
    }
    return all;
  }

  // Uses lstat, so a symbolic link is described itself and not the file it points to. The result
  // of the call is not checked: for a missing name the zeroed struct comes back.
  static struct stat statOf(const std::string& name) {
    struct stat st {};
    ::lstat(name.c_str(), &st);
    return st;
  }

  // Closes even when the write failed, because close stands first in the condition. Buffered bytes
  // may fail only at the close, so both results count. The caller keeps the pointer, which must
  // not be null.
  static bool writeAndClose(std::unique_ptr<OutputFile>& out, const std::string& bytes) {
    const bool ok = out->write(bytes.data(), bytes.size());
    return out->close() && ok;
  }
};

TEST_F(PosixWriteTest, TheTargetTellsWhatTheNameDesignates) {
  std::filesystem::create_directory("sub");
  dir.write("sub/real", "x");
  // A second hard link, so the file reports two links under either name.
  ASSERT_EQ(::link("sub/real", "second"), 0);
  ASSERT_EQ(::symlink("sub/real", "link"), 0);
  ASSERT_EQ(::symlink("nowhere", "dangling"), 0);
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  // The prefix is put directly before a name, hence the slash at the end. For a link it is the
  // resolved folder of the real file, not the folder the link lies in.
  const std::string real = std::filesystem::canonical("sub").string() + "/";
  struct Case {
    const char* name;
    FileKind kind;
    bool link;
    unsigned links;
    const char* own;
    std::string prefix;
  } cases[] = {
      {"second", FileKind::regular, false, 2, "second", ""},
      {"sub/real", FileKind::regular, false, 2, "real", "sub/"},
      // The folder of a link's file is found from the opened file.
      {"link", FileKind::regular, true, 2, "real", real},
      {"sub", FileKind::directory, false, 2, "sub", ""},
      {"fifo", FileKind::special, false, 1, "fifo", ""},
      {"missing", FileKind::none, false, 0, "missing", ""},
      {"dangling", FileKind::none, true, 0, "", ""},
  };
  for (const Case& c : cases) {
    auto target = platform.openForSave(c.name);
    ASSERT_TRUE(target) << c.name;
    EXPECT_EQ(target->identity().kind, c.kind) << c.name;
    EXPECT_EQ(target->identity().link, c.link) << c.name;
    // Without a file there is no status to compare; the 0 in those cases is just a filler.
    if (c.kind != FileKind::none) {
      EXPECT_EQ(target->status().links, c.links) << c.name;
    }
    EXPECT_EQ(target->ownName(), c.own) << c.name;
    EXPECT_EQ(target->folderPrefix(), c.prefix) << c.name;
  }
  // The identity changes with the text and with the file.
  const FileIdentity before = platform.identify("second");
  EXPECT_EQ(platform.openForSave("second")->identity(), before);
  // Only the inodes are compared: the file is the same, but one identity has its link flag set and
  // the other has not.
  EXPECT_EQ(platform.openForSave("link")->identity().inode, before.inode);
  dir.write("second", "xy");
  EXPECT_NE(platform.identify("second"), before);
}

TEST_F(PosixWriteTest, ANewFileIsMadeOnlyWhereNothingIs) {
  auto target = platform.openForSave("f");
  std::unique_ptr<OutputFile> out;
  std::string temporary;
  ASSERT_EQ(target->createTemporary(true, NewFile::plain, {}, out, temporary), StepResult::done);
  ASSERT_TRUE(writeAndClose(out, "a\n"));
  // A link planted at the name is never replaced nor followed.
  ASSERT_EQ(::symlink("victim", "f"), 0);
  EXPECT_EQ(target->renameNoReplace(temporary, "f"), StepResult::taken);
  EXPECT_FALSE(dir.exists("victim"));
  ASSERT_EQ(::unlink("f"), 0);
  EXPECT_EQ(target->renameNoReplace(temporary, "f"), StepResult::done);
  EXPECT_EQ(dir.read("f"), "a\r\n");
  EXPECT_TRUE(target->flushFolder());
  EXPECT_EQ(names(), std::set<std::string>{"f"});
}

// Where the file system lacks the no-replace flag, a link and an unlink
// do the rename, and still never replace. A filter of the child's own
// system calls plays that file system.
TEST_F(PosixWriteTest, ARenameWithoutTheFlagStillNeverReplaces) {
  dir.write("a", "A");
  dir.write("b", "B");
  dir.write("c", "C");
  // A system call filter cannot be taken off again, so it goes into a child and the parent keeps
  // its own calls. The child leaves by _exit, which runs none of the destructors or test reporting
  // it inherited.
  const pid_t child = ::fork();
  if (child == 0) {
    // Loads the number of the system call. If it is renameat2, the jump goes on to the next rule
    // and the call fails with EINVAL, as for a flag the file system does not know; otherwise one
    // rule is skipped and the call is allowed.
    sock_filter rules[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(rules)), rules};
    // Without privileges a filter is accepted only after no-new-privileges is set, so the order
    // matters. Exit code 77 tells the parent to skip, apart from 1 for a real failure.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      ::_exit(77);
    }
    PosixPlatform own;
    auto target = own.openForSave("a");
    // The order counts: the refused rename must leave "a" in place for the second to move it. The
    // third has no folder to go to and must leave "c" alone.
    const bool ok = target->renameNoReplace("a", "b") == StepResult::taken &&
                    target->renameNoReplace("a", "d") == StepResult::done &&
                    target->renameNoReplace("c", "missing/e") != StepResult::done;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no system call filter here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // "a" must be gone: had the unlink after the link been left out, both "a" and "d" would be here.
  EXPECT_EQ(names(), (std::set<std::string>{"b", "c", "d"}));
  EXPECT_EQ(dir.read("b"), "B");
  EXPECT_EQ(dir.read("d"), "A");
}

TEST_F(PosixWriteTest, AReplacementIsTheFileInAllButItsText) {
  dir.write("f", "old\n");
  ::chmod("f", 04751);
  ASSERT_EQ(::setxattr("f", "user.note", "kept", 4, 0), 0) << "user attributes unsupported";
  auto target = platform.openForSave("f");
  std::unique_ptr<OutputFile> out;
  std::string temporary;
  ASSERT_EQ(target->createTemporary(false, NewFile::replacement, {}, out, temporary),
            StepResult::done);
  ASSERT_TRUE(writeAndClose(out, "new\n"));
  EXPECT_EQ(dir.read("f"), "old\n");  // nothing shows before the replacement
  EXPECT_EQ(target->replaceWith(temporary), StepResult::done);
  EXPECT_EQ(dir.read("f"), "new\n");
  EXPECT_EQ(statOf("f").st_mode & 07777, 04751u);
  char value[8] = {};
  EXPECT_EQ(::getxattr("f", "user.note", value, sizeof value), 4);
  EXPECT_STREQ(value, "kept");
  EXPECT_EQ(names(), std::set<std::string>{"f"});
}

// Rights the owner narrows during a save narrow what the save made too,
// up to the moment the new text takes its place.
TEST_F(PosixWriteTest, RightsNarrowedDuringASaveHoldForWhatItMade) {
  dir.write("f", "old\n");
  ::chmod("f", 0644);
  auto target = platform.openForSave("f");
  ASSERT_EQ(target->copyTo("f~"), StepResult::done);
  std::unique_ptr<OutputFile> out;
  std::string temporary;
  ASSERT_EQ(target->createTemporary(false, NewFile::replacement, {}, out, temporary),
            StepResult::done);
  ASSERT_TRUE(writeAndClose(out, "new\n"));
  ASSERT_EQ(::chmod("f", 0600), 0);
  EXPECT_EQ(target->replaceWith(temporary), StepResult::done);
  EXPECT_EQ(statOf("f").st_mode & 07777, 0600u);
  EXPECT_EQ(statOf("f~").st_mode & 07777, 0600u);
}

TEST_F(PosixWriteTest, AReplacementGoesOnlyOverTheFileThatWasOpened) {
  dir.write("f", "old\n");
  dir.write("other", "theirs\n");
  auto target = platform.openForSave("f");
  std::unique_ptr<OutputFile> out;
  std::string temporary;
  ASSERT_EQ(target->createTemporary(false, NewFile::replacement, {}, out, temporary),
            StepResult::done);
  ASSERT_TRUE(writeAndClose(out, "new\n"));
  // Meanwhile the name was given to another file.
  ASSERT_EQ(::rename("f", "f.moved"), 0);
  ASSERT_EQ(::rename("other", "f"), 0);
  EXPECT_EQ(target->replaceWith(temporary), StepResult::moved);
  EXPECT_EQ(dir.read("f"), "theirs\n");
  EXPECT_EQ(dir.read("f.moved"), "old\n");
}

TEST_F(PosixWriteTest, ABackupCopyIsCompleteAndNeverSetUserId) {
  // Large enough that a copy stopping after a short read or write would show in the comparison.
  std::string big(200000, 'b');
  dir.write("a", big);
  ::chmod("a", 06751);
  dir.write("taken", "T");
  auto target = platform.openForSave("a");
  EXPECT_EQ(target->copyTo("copy"), StepResult::done);
  EXPECT_EQ(dir.read("copy"), big);
  // The mode 06751 loses its set-user-ID and set-group-ID bits, 06000, and 0751 remains. A copy
  // belongs to whoever makes it, so those bits would lend the wrong user's rights.
  EXPECT_EQ(statOf("copy").st_mode & 07777, 0751u);
  EXPECT_EQ(target->copyTo("taken"), StepResult::taken);
  EXPECT_EQ(dir.read("taken"), "T");
  // A second name is the very file, and never replaces either.
  EXPECT_EQ(target->linkTo("second"), StepResult::done);
  EXPECT_EQ(statOf("second").st_ino, statOf("a").st_ino);
  EXPECT_EQ(target->linkTo("taken"), StepResult::taken);
  EXPECT_EQ(dir.read("taken"), "T");
  // Takes away one name of the file; its text stays reachable as "a".
  EXPECT_TRUE(target->remove("second"));
  EXPECT_TRUE(target->nameFree("second"));
  EXPECT_FALSE(target->nameFree("taken"));
}

TEST_F(PosixWriteTest, OnlyRegularFilesAreRemoved) {
  std::filesystem::create_directory("sub");
  ASSERT_EQ(::symlink("sub", "link"), 0);
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  // Nothing is called "x", yet the target serves: remove takes names in the target's folder, not
  // just the name that was opened.
  auto target = platform.openForSave("x");
  for (const char* name : {"sub", "link", "fifo", "missing"}) {
    EXPECT_FALSE(target->remove(name)) << name;
  }
  EXPECT_EQ(names(), (std::set<std::string>{"sub", "link", "fifo"}));
}

TEST_F(PosixWriteTest, AWriteInPlaceFindsRoomFirstAndCutsTheLengthLast) {
  dir.write("f", "old text, longer\n");
  // An unchanged inode later proves that the file was rewritten and not replaced by a new one.
  const ino_t inode = statOf("f").st_ino;
  auto target = platform.openForSave("f");
  std::unique_ptr<OutputFile> out;
  // The number is the length of the text to come. The old text has 17 bytes, so the close has to
  // cut the file to 4.
  ASSERT_EQ(target->openInPlace(false, 4, out), StepResult::done);
  ASSERT_TRUE(out->write("new\n", 4));
  ASSERT_TRUE(out->close());
  EXPECT_EQ(dir.read("f"), "new\n");
  EXPECT_EQ(statOf("f").st_ino, inode);

  // Until the close, the file is never shorter than its old text: bytes
  // beyond the write buffer went out, the old tail is still there.
  dir.write("f", std::string(100000, 'o'));
  // The target is destroyed at the end of this statement, and the output must go on working
  // without it.
  ASSERT_EQ(platform.openForSave("f")->openInPlace(false, 70000, out), StepResult::done);
  const std::string text(70000, 'n');
  ASSERT_TRUE(out->write(text.data(), text.size()));
  EXPECT_EQ(statOf("f").st_size, 100000);
  ASSERT_TRUE(out->close());
  EXPECT_EQ(dir.read("f"), text);
}

TEST_F(PosixWriteTest, AWritePastTheFileSizeLimitChangesNothing) {
  dir.write("f", "old\n");
  // The lowered hard limit could not be raised again without privileges, so only a child gets it.
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The text announced is 5000 bytes against a limit of 1000. With SIGXFSZ ignored, going past
    // the limit is an error the step can return as noRoom instead of a signal that ends the
    // process.
    const rlimit limit{1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::unique_ptr<OutputFile> out;
    PosixPlatform own;
    const StepResult got = own.openForSave("f")->openInPlace(false, 5000, out);
    ::_exit(got == StepResult::noRoom ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(dir.read("f"), "old\n");
}

TEST_F(PosixWriteTest, DevicesAndFifosAreWrittenAsTheyStand) {
  // The null and full devices, made inside the test's own folder.
  if (::mknod("null", S_IFCHR | 0666, makedev(1, 3)) != 0 ||
      ::mknod("full", S_IFCHR | 0666, makedev(1, 7)) != 0) {
    GTEST_SKIP() << "device nodes cannot be made here";
  }
  std::unique_ptr<OutputFile> out;
  ASSERT_EQ(platform.openForSave("null")->openInPlace(false, 4, out), StepResult::done);
  EXPECT_TRUE(writeAndClose(out, "abc\n"));
  // A full disk: the bytes wait in the buffer until the close.
  ASSERT_EQ(platform.openForSave("full")->openInPlace(false, 4, out), StepResult::done);
  EXPECT_FALSE(writeAndClose(out, "abc\n"));

  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  // A plain open for writing would wait until a reader came. The step has to fail at once instead
  // of hanging the save.
  EXPECT_EQ(platform.openForSave("fifo")->openInPlace(false, 3, out), StepResult::failed);
  // A non-blocking open for reading succeeds without a writer, so one process can hold both ends.
  int reader = ::open("fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(platform.openForSave("fifo")->openInPlace(false, 3, out), StepResult::done);
  ASSERT_TRUE(writeAndClose(out, "abc"));
  char got[8] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 3);
  ::close(reader);

  // A socket cannot be opened at all; it is left as it is.
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A relative name keeps well within the short fixed array of sun_path, whatever the length of
  // the folder's path. The bind below makes the socket file.
  std::strcpy(address.sun_path, "sock");
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  auto target = platform.openForSave("sock");
  EXPECT_EQ(target->identity().kind, FileKind::special);
  EXPECT_EQ(target->openInPlace(false, 3, out), StepResult::failed);
  ::close(sock);
}

TEST_F(PosixWriteTest, AReaderThatLeavesFailsTheWriteAndEndsNothing) {
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  // The reader has to be there first, since opening a fifo in place fails without one.
  int reader = ::open("fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::unique_ptr<OutputFile> out;
  ASSERT_EQ(platform.openForSave("fifo")->openInPlace(false, 3, out), StepResult::done);
  ::close(reader);
  // Without a reader the write fails; the process goes on to report it.
  out->write("abc", 3);
  // Three bytes fit the buffer, so the broken pipe may show only here.
  EXPECT_FALSE(out->close());
  sigset_t pending;
  ASSERT_EQ(::sigpending(&pending), 0);
  // A SIGPIPE held back during the write must also be cleared. One left pending would end the
  // process as soon as the signal was unblocked.
  EXPECT_FALSE(::sigismember(&pending, SIGPIPE));
}

// Another user, in a folder both may write: what they may and may not do.
TEST_F(PosixWriteTest, AnotherUsersFileKeepsItsOwnerOrIsNotReplaced) {
  if (!canPlayOtherUser()) GTEST_SKIP() << "playing another user needs root";
  const std::string shared = sharedFolder("shared", false);
  dir.write("shared/theirs", "old\n");
  ::chmod("shared/theirs", 0666);  // root's, writable by all
  dir.write("shared/readonly", "old\n");
  ::chmod("shared/readonly", 0644);
  const bool asExpected = asOtherUser([] {
    PosixPlatform other;
    auto theirs = other.openForSave("shared/theirs");
    std::unique_ptr<OutputFile> out;
    std::string temporary;
    const bool refused = theirs->writable() && !theirs->ownerKeepable() &&
                         theirs->createTemporary(false, NewFile::replacement, {}, out, temporary) ==
                             StepResult::cannotKeep;
    auto readonly = other.openForSave("shared/readonly");
    return refused && !readonly->writable();
  });
  EXPECT_TRUE(asExpected);
  // Nothing was left behind by the refused replacement.
  EXPECT_EQ(names(shared), (std::set<std::string>{"theirs", "readonly"}));
}

// Runs `save` in a child where each call that gives a file its rights
// (fsetxattr, fremovexattr, fchown, fchmod) waits while `between` looks at
// the folder, as another user could at that moment; the file system there
// has no unnamed files, so the files a save makes have names meanwhile.
// The child's exit status: 0 when `save` held and `between` never failed
// at any of at least three such moments, 77 when the system cannot do it.
int atEachRightsCall(const std::function<bool()>& save, const std::function<bool()>& between) {
  const pid_t child = ::fork();
  if (child != 0) {
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  }
  constexpr uint32_t unnamedFile = 020000000;
  sock_filter rules[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, unnamedFile, 0, 6),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fchmod, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fchown, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fsetxattr, 1, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fremovexattr, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(rules)), rules};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) ::_exit(77);
  const int listener = static_cast<int>(
      ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
  if (listener < 0) ::_exit(77);
  std::atomic<int> moments{0};
  std::atomic<bool> failed{false};
  std::thread([&] {
    for (;;) {
      seccomp_notif request{};
      if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) continue;
      if (!between()) failed = true;
      ++moments;
      seccomp_notif_resp response{};
      response.id = request.id;
      response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
      ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
    }
  }).detach();
  const bool saved = save();
  ::_exit(saved && !failed && moments >= 3 ? 0 : 1);
}

// No moment of a save is wider than its end: a member of the file's group,
// which its ACL keeps out, cannot open the temporary file or the backup
// copy while their rights are set, and a folder's default ACL that lets
// another user in is not inherited by either.
TEST_F(PosixWriteTest, NobodyTheOriginalKeepsOutOpensWhatASaveMakes) {
  if (!canPlayOtherUser()) GTEST_SKIP() << "playing another user needs root";
  ::chmod(".", 0711);
  std::filesystem::create_directory("box");
  dir.write("box/group.txt", "old\n");
  ASSERT_EQ(::chown("box/group.txt", 0, otherUser), 0);
  ::chmod("box/group.txt", 0600);
  dir.write("box/plain.txt", "old\n");
  ::chmod("box/plain.txt", 0640);
  if (std::system("setfacl -m u:1234:r box/group.txt 2>/dev/null") != 0 ||
      std::system("setfacl -d -m u:65534:r box 2>/dev/null") != 0) {
    GTEST_SKIP() << "no ACLs here (setfacl missing or unsupported)";
  }
  ASSERT_EQ(statOf("box/group.txt").st_mode & 0777, 0640u);  // the mask shows as the group's
  const auto nobodyElseOpens = [] {
    return !asOtherUser([] {
      for (const auto& e : std::filesystem::directory_iterator("box")) {
        const int fd = ::open(e.path().c_str(), O_RDONLY);
        if (fd >= 0) return true;
      }
      return false;
    });
  };
  ASSERT_TRUE(asOtherUser([] { return true; }));
  ASSERT_TRUE(nobodyElseOpens());
  for (const char* name : {"box/group.txt", "box/plain.txt"}) {
    const auto save = [name] {
      PosixPlatform own;
      auto target = own.openForSave(name);
      std::unique_ptr<OutputFile> out;
      std::string temporary;
      return target->copyTo("copy.bak") == StepResult::done &&
             target->createTemporary(false, NewFile::replacement, {}, out, temporary) ==
                 StepResult::done &&
             writeAndClose(out, "new\n") && target->replaceWith(temporary) == StepResult::done;
    };
    const int status = atEachRightsCall(save, nobodyElseOpens);
    if (status == 77) GTEST_SKIP() << "no system call notification here";
    EXPECT_EQ(status, 0) << name;
    EXPECT_EQ(dir.read(name), "new\n") << name;
    EXPECT_EQ(dir.read("box/copy.bak"), "old\n") << name;
    EXPECT_TRUE(nobodyElseOpens()) << name;
    std::filesystem::remove("box/copy.bak");
  }
}

// Room for a write in place is taken without growing the file: dropped
// before its first byte, the file is as it was.
TEST_F(PosixWriteTest, RoomIsReservedWithoutChangingTheFile) {
  dir.write("f", "old\n");
  ASSERT_EQ(::link("f", "g"), 0);
  auto target = platform.openForSave("f");
  std::unique_ptr<OutputFile> out;
  ASSERT_EQ(target->openInPlace(false, 1 << 20, out), StepResult::done);
  EXPECT_FALSE(out->touched());
  out.reset();
  EXPECT_EQ(dir.read("f"), "old\n");
}

}  // namespace
