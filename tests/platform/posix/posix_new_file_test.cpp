// Files made new for rescued text: never over a name that is taken.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/posix_platform.h"
#include "support/test_platform.h"

namespace {

bool writeNew(PosixPlatform& platform, const std::string& name, bool textMode,
              const std::string& bytes) {
  auto out = platform.createNewFile(name, textMode);
  if (!out) return false;
  bool ok = out->write(bytes.data(), bytes.size());
  // Close comes first in the expression so that it runs even after a failed write; either failure
  // makes the result false.
  return out->close() && ok;
}

TEST(PosixNewFileTest, MakesAFileForItsOwnerInEitherMode) {
  TempDir dir;
  PosixPlatform platform;
  ASSERT_TRUE(writeNew(platform, "text", true, "a\nb\n"));
  EXPECT_EQ(dir.read("text"), "a\r\nb\r\n");
  ASSERT_TRUE(writeNew(platform, "binary", false, "a\nb\n"));
  EXPECT_EQ(dir.read("binary"), "a\nb\n");
  EXPECT_EQ(platform.fileMode("binary"), 0600u);
}

TEST(PosixNewFileTest, ANameAlreadyThereIsNeverReplaced) {
  TempDir dir;
  PosixPlatform platform;
  dir.write("taken", "keep");
  // The link dangles on purpose: an open that followed it would create "nowhere", which the last
  // check rules out.
  ASSERT_EQ(::symlink("nowhere", "link"), 0);
  ASSERT_EQ(::mkdir("sub", 0755), 0);
  // The first three names are taken by a file, a link and a directory; the last fails because its
  // folder doesn't exist.
  for (const char* name : {"taken", "link", "sub", "missing/dir/file"}) {
    EXPECT_EQ(platform.createNewFile(name, false), nullptr) << name;
  }
  EXPECT_EQ(dir.read("taken"), "keep");
  EXPECT_FALSE(dir.exists("nowhere"));
}

}  // namespace
