#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "platform/posix/posix_platform.h"
#include "support/test_platform.h"

namespace {

class PosixWriteTest : public ::testing::Test {
 protected:
  TempDir dir;
  PosixPlatform platform;

  std::set<std::string> names() const {
    std::set<std::string> all;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      all.insert(e.path().filename().string());
    }
    return all;
  }
};

TEST_F(PosixWriteTest, StatusTellsTheKindOfWhatANameDesignates) {
  dir.write("plain", "x");
  ::chmod("plain", 0640);
  ASSERT_EQ(::link("plain", "second"), 0);
  ASSERT_EQ(::symlink("plain", "link"), 0);
  std::filesystem::create_directory("sub");
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  struct Case {
    const char* name;
    FileKind kind;
    unsigned links;
  } cases[] = {
      {"plain", FileKind::regular, 2},
      {"link", FileKind::regular, 2},  // the link is followed
      {"sub", FileKind::directory, 2},
      {"fifo", FileKind::other, 1},
  };
  for (const Case& c : cases) {
    auto status = platform.fileStatus(c.name);
    ASSERT_TRUE(status) << c.name;
    EXPECT_EQ(status->kind, c.kind) << c.name;
    EXPECT_EQ(status->links, c.links) << c.name;
  }
  EXPECT_EQ(platform.fileStatus("plain")->mode, 0640u);
  EXPECT_EQ(platform.fileStatus("plain")->owner, ::geteuid());
  EXPECT_EQ(platform.fileStatus("missing"), std::nullopt);
}

TEST_F(PosixWriteTest, AReplacementTakesThePlaceOnlyWhenClosedWithoutFault) {
  dir.write("f", "old\n");
  FileStatus like;
  like.mode = 0604;
  like.owner = ::geteuid();
  like.group = ::getegid();

  auto dropped = platform.openReplacement("f", false, like);
  ASSERT_TRUE(dropped);
  ASSERT_TRUE(dropped->write("half", 4));
  dropped.reset();
  EXPECT_EQ(dir.read("f"), "old\n");
  EXPECT_EQ(names(), std::set<std::string>{"f"});

  auto out = platform.openReplacement("f", true, like);
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->write("new\n", 4));
  EXPECT_EQ(dir.read("f"), "old\n");  // nothing shows before the close
  ASSERT_TRUE(out->close());
  EXPECT_EQ(dir.read("f"), "new\r\n");
  EXPECT_EQ(platform.fileMode("f"), 0604u);
  EXPECT_EQ(names(), std::set<std::string>{"f"});
}

TEST_F(PosixWriteTest, AReplacementThatCannotKeepTheOwnerIsNotMade) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may give a file to anyone";
  dir.write("f", "old\n");
  FileStatus like;
  like.owner = ::geteuid() + 1;
  like.group = ::getegid();
  EXPECT_EQ(platform.openReplacement("f", false, like), nullptr);
  EXPECT_EQ(names(), std::set<std::string>{"f"});
}

TEST_F(PosixWriteTest, OwnersAreSetWithTheModeKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  dir.write("f", "x");
  ::chmod("f", 06755);
  ASSERT_TRUE(platform.setOwner("f", 4321, 8765));
  auto status = platform.fileStatus("f");
  EXPECT_EQ(status->owner, 4321u);
  EXPECT_EQ(status->group, 8765u);
  EXPECT_EQ(status->mode, 06755u);

  FileStatus like = *status;
  auto out = platform.openReplacement("f", false, like);
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->close());
  status = platform.fileStatus("f");
  EXPECT_EQ(status->owner, 4321u);
  EXPECT_EQ(status->mode, 06755u);
}

TEST_F(PosixWriteTest, CopyNeverReplaces) {
  std::string big(200000, 'b');
  dir.write("a", big);
  ::chmod("a", 0751);
  dir.write("taken", "T");
  EXPECT_TRUE(platform.copyNoReplace("a", "copy"));
  EXPECT_EQ(dir.read("copy"), big);
  EXPECT_EQ(platform.fileMode("copy"), 0751u);
  EXPECT_FALSE(platform.copyNoReplace("a", "taken"));
  EXPECT_EQ(dir.read("taken"), "T");
  EXPECT_FALSE(platform.copyNoReplace("missing", "other"));
  EXPECT_FALSE(dir.exists("other"));
}

TEST_F(PosixWriteTest, SpecialFilesAreOpenedWithoutWaiting) {
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  EXPECT_EQ(platform.openWrite("fifo", false, std::nullopt), nullptr);

  int reader = ::open("fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  auto out = platform.openWrite("fifo", false, std::nullopt);
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->write("abc", 3));
  ASSERT_TRUE(out->close());
  char got[8] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 3);
  ::close(reader);

  // A socket cannot be opened at all; it is left as it is.
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "sock");
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(platform.openWrite("sock", false, std::nullopt), nullptr);
  EXPECT_EQ(platform.fileStatus("sock")->kind, FileKind::other);
  ::close(sock);
}

TEST_F(PosixWriteTest, AReaderThatLeavesFailsTheWriteAndEndsNothing) {
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  int reader = ::open("fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  auto out = platform.openWrite("fifo", false, std::nullopt);
  ASSERT_TRUE(out);
  ::close(reader);
  // Without a reader the write fails; the process goes on to report it.
  out->write("abc", 3);
  EXPECT_FALSE(out->close());
  sigset_t pending;
  ASSERT_EQ(::sigpending(&pending), 0);
  EXPECT_FALSE(::sigismember(&pending, SIGPIPE));
}

}  // namespace
