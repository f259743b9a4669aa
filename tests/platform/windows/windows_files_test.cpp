// Files through the Windows layer: text and binary modes, names in the
// console's code page, the moves and creations that never replace.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/windows/windows_platform.h"
#include "support/test_platform.h"

namespace {

class WindowsFilesTest : public testing::Test {
 protected:
  std::string readAll(const std::string& name, bool textMode) {
    auto in = platform.openRead(name, textMode);
    if (!in) return "(none)";
    std::string bytes;
    char buffer[7];  // small, so translations meet the ends of reads
    for (long got; (got = in->read(buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
    return bytes;
  }

  bool writeAll(std::unique_ptr<OutputFile> out, const std::string& bytes) {
    return out && out->write(bytes.data(), bytes.size()) && out->close();
  }

  TempDir dir;
  WindowsPlatform platform;
};

TEST_F(WindowsFilesTest, TextModeDropsCarriageReturnsAndEndsAtCtrlZ) {
  dir.write("t.txt",
            "one\r\ntwo\r\r\nthree\x1a"
            "after");
  EXPECT_EQ(readAll("t.txt", true), "one\ntwo\nthree");
  EXPECT_EQ(readAll("t.txt", false),
            "one\r\ntwo\r\r\nthree\x1a"
            "after");
  auto in = platform.openRead("t.txt", true);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->expectedSize(), 22);
  EXPECT_EQ(readAll("missing.txt", true), "(none)");
  std::filesystem::create_directory("folder");
  EXPECT_EQ(readAll("folder", true), "(none)");
}

TEST_F(WindowsFilesTest, TextModeWritesCrLf) {
  EXPECT_TRUE(writeAll(platform.openWrite("t.txt", true, std::nullopt), "a\nb\n\n"));
  EXPECT_EQ(dir.read("t.txt"), "a\r\nb\r\n\r\n");
  EXPECT_TRUE(writeAll(platform.openWrite("t.txt", false, std::nullopt), "c\n"));
  EXPECT_EQ(dir.read("t.txt"), "c\n") << "emptied first";
  // A write larger than the buffer, with its LFs across the buffer's edge.
  std::string big(200000, 'x');
  for (size_t i = 0; i < big.size(); i += 1000) big[i] = '\n';
  EXPECT_TRUE(writeAll(platform.openWrite("big.txt", true, std::nullopt), big));
  EXPECT_EQ(readAll("big.txt", true), big);
  EXPECT_EQ(dir.read("big.txt").size(), big.size() + 200);
}

TEST_F(WindowsFilesTest, PathsWithEitherSeparatorAndADrive) {
  std::filesystem::create_directory("sub");
  EXPECT_TRUE(writeAll(platform.openWrite("sub\\a.txt", false, std::nullopt), "a"));
  EXPECT_EQ(readAll("sub/a.txt", false), "a");
  const std::string drive = dir.path().substr(0, 2);  // C:
  ASSERT_EQ(drive[1], ':');
  EXPECT_EQ(readAll(drive + "sub\\a.txt", false), "a") << "relative to the drive's folder";
  EXPECT_EQ(readAll(dir.path() + "\\sub\\a.txt", false), "a");
}

TEST_F(WindowsFilesTest, NamesAreInTheConsolesCodePage) {
  const UINT found = GetConsoleCP();
  ASSERT_TRUE(SetConsoleCP(850));
  // 0x84 is ä in code page 850.
  EXPECT_TRUE(writeAll(platform.createNewFile("\x84.txt", false), "x"));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(L"\u00e4.txt")));
  EXPECT_EQ(readAll("\x84.txt", false), "x");
  SetConsoleCP(found);
}

TEST_F(WindowsFilesTest, NothingMadeNewReplacesAFile) {
  dir.write("taken.txt", "old");
  EXPECT_FALSE(platform.createNewFile("taken.txt", false));
  EXPECT_FALSE(platform.renameNoReplace("missing.txt", "taken.txt"));
  dir.write("other.txt", "other");
  EXPECT_FALSE(platform.renameNoReplace("other.txt", "taken.txt"));
  EXPECT_FALSE(platform.copyNoReplace("other.txt", "taken.txt"));
  EXPECT_EQ(dir.read("taken.txt"), "old");
  EXPECT_EQ(dir.read("other.txt"), "other");
  EXPECT_TRUE(platform.renameNoReplace("other.txt", "moved.txt"));
  EXPECT_FALSE(dir.exists("other.txt"));
  EXPECT_TRUE(platform.copyNoReplace("moved.txt", "copy.txt"));
  EXPECT_EQ(dir.read("copy.txt"), "other");
  EXPECT_TRUE(platform.removeFile("copy.txt"));
  EXPECT_FALSE(platform.removeFile("copy.txt"));
}

TEST_F(WindowsFilesTest, AReplacementTakesThePlaceOnlyWhenClosed) {
  dir.write("f.txt", "old\r\n");
  SetFileAttributesW(L"f.txt", FILE_ATTRIBUTE_HIDDEN);
  auto status = platform.fileStatus("f.txt");
  ASSERT_TRUE(status);
  {
    auto out = platform.openReplacement("f.txt", true, *status);
    ASSERT_TRUE(out);
    out->write("new\n", 4);
    EXPECT_EQ(dir.read("f.txt"), "old\r\n");
    // Dropped unclosed: it vanishes, the file stays.
  }
  EXPECT_EQ(dir.read("f.txt"), "old\r\n");
  EXPECT_TRUE(writeAll(platform.openReplacement("f.txt", true, *status), "new\n"));
  EXPECT_EQ(dir.read("f.txt"), "new\r\n");
  EXPECT_TRUE(GetFileAttributesW(L"f.txt") & FILE_ATTRIBUTE_HIDDEN) << "attributes kept";
  int files = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(".")) ++files;
  EXPECT_EQ(files, 1) << "no temporary file left";
}

TEST_F(WindowsFilesTest, StatusKnowsKindsReadOnlyAndSameFiles) {
  dir.write("f.txt", "x");
  std::filesystem::create_directory("folder");
  EXPECT_EQ(platform.fileStatus("f.txt")->kind, FileKind::regular);
  EXPECT_EQ(platform.fileStatus("f.txt")->mode & 0200, 0200u);
  EXPECT_EQ(platform.fileStatus("folder")->kind, FileKind::directory);
  EXPECT_EQ(platform.fileStatus("NUL")->kind, FileKind::other);
  EXPECT_FALSE(platform.fileStatus("missing.txt"));
  SetFileAttributesW(L"f.txt", FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(platform.fileStatus("f.txt")->mode & 0222, 0u) << "read-only as no write bits";
  EXPECT_FALSE(platform.openWrite("f.txt", false, std::nullopt));
  SetFileAttributesW(L"f.txt", FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(platform.sameFile("f.txt", ".\\f.txt"));
  EXPECT_TRUE(platform.sameFile("f.txt", dir.path() + "/f.txt"));
  dir.write("g.txt", "x");
  EXPECT_FALSE(platform.sameFile("f.txt", "g.txt"));
}

TEST_F(WindowsFilesTest, TheNullDeviceTakesAWrite) {
  EXPECT_TRUE(writeAll(platform.openWrite("NUL", true, std::nullopt), "gone\n"));
}

}  // namespace
