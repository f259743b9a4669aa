// Files through the Windows layer: text and binary modes, names in the
// console's code page, and each step of a save with Windows means.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "command/files.h"
#include "editor.h"
#include "platform/windows/windows_platform.h"
#include "support/editor_fixture.h"
#include "support/test_platform.h"

namespace {

// Drives WindowsPlatform against real files in a temporary folder and checks both the step results
// and the bytes left on disk. A save runs from openForSave, which gives a target for one name,
// through createTemporary or openInPlace, which hand over an output file, to a write and a close;
// a temporary file then goes on to replaceWith. Names are mostly relative, so the temporary folder
// has to be the current one. readAll and writeAll pass whole texts through the platform, while dir
// shows the raw bytes to compare with. A second fixture sends files through the editor's own read
// and write commands.
class WindowsFilesTest : public testing::Test {
 protected:
  std::string readAll(const std::string& name, bool textMode) {
    auto in = platform.openRead(name, textMode);
    // A file that cannot be opened gives this marker instead of an empty string, so a missing file
    // and an empty one stay apart.
    if (!in) return "(none)";
    std::string bytes;
    char buffer[7];  // small, so translations meet the ends of reads
    // Zero and negative results both end the loop, so a read that fails midway shows up as a text
    // that is too short.
    for (long got; (got = in->read(buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
    return bytes;
  }

  // Takes the file over: it is destroyed on return, and the caller's moved pointer is null and
  // ready for the next step. A null file or a failed write gives false without a call to close.
  static bool writeAll(std::unique_ptr<OutputFile> out, const std::string& bytes) {
    return out && out->write(bytes.data(), bytes.size()) && out->close();
  }

  static int filesIn(const std::string& folder) {
    int files = 0;
    // Counts the entries directly in the folder, subfolders included, and does not descend into
    // them.
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(folder)) ++files;
    return files;
  }

  TempDir dir;
  WindowsPlatform platform;
};

TEST_F(WindowsFilesTest, TextModeDropsCarriageReturnsAndEndsAtCtrlZ) {
  // The literal is split after \x1a because the first letters of "after" are hex digits and would
  // otherwise become part of the escape.
  dir.write("t.txt",
            "one\r\ntwo\r\r\nthree\x1a"
            "after");
  // Both CRs before the second LF go, not just the nearest one, and the Ctrl-Z hides itself and
  // what follows.
  EXPECT_EQ(readAll("t.txt", true), "one\ntwo\nthree");
  EXPECT_EQ(readAll("t.txt", false),
            "one\r\ntwo\r\r\nthree\x1a"
            "after");
  auto in = platform.openRead("t.txt", true);
  ASSERT_TRUE(in);
  // The expected size counts the bytes on disk, not those the text mode delivers: 5 for the first
  // line, 6 for the second, 5 for "three", 1 for Ctrl-Z and 5 for "after" make 22, while the text
  // read is 13 bytes long.
  EXPECT_EQ(in->expectedSize(), 22);
  EXPECT_EQ(in->identity(), platform.identify("t.txt"));
  EXPECT_EQ(readAll("missing.txt", true), "(none)");
}

TEST_F(WindowsFilesTest, TextModeWritesCrLf) {
  EXPECT_TRUE(writeAll(platform.createNewFile("t.txt", true), "a\nb\n\n"));
  EXPECT_EQ(dir.read("t.txt"), "a\r\nb\r\n\r\n");
  // A write larger than the buffer, with its LFs across the buffer's edge.
  std::string big(200000, 'x');
  // Puts an LF at 0, 1000, 2000 and so on up to 199000, which makes 200 of them; each gains one CR
  // on disk, so the file is 200200 bytes long.
  for (size_t i = 0; i < big.size(); i += 1000) big[i] = '\n';
  EXPECT_TRUE(writeAll(platform.createNewFile("big.txt", true), big));
  EXPECT_EQ(readAll("big.txt", true), big);
  EXPECT_EQ(dir.read("big.txt").size(), big.size() + 200);
  EXPECT_FALSE(platform.createNewFile("t.txt", false)) << "never over a file";
  EXPECT_EQ(dir.read("t.txt"), "a\r\nb\r\n\r\n");
}

TEST_F(WindowsFilesTest, PathsWithEitherSeparatorAndADrive) {
  std::filesystem::create_directory("sub");
  EXPECT_TRUE(writeAll(platform.createNewFile("sub\\a.txt", false), "a"));
  EXPECT_EQ(readAll("sub/a.txt", false), "a");
  // Without a backslash after the colon, "C:sub\a.txt" starts from the current folder of that
  // drive, not from its root. The temporary folder must therefore lie on a lettered drive, which
  // the next check makes sure of.
  const std::string drive = dir.path().substr(0, 2);  // C:
  ASSERT_EQ(drive[1], ':');
  EXPECT_EQ(readAll(drive + "sub\\a.txt", false), "a") << "relative to the drive's folder";
  EXPECT_EQ(readAll(dir.path() + "\\sub\\a.txt", false), "a");
}

TEST_F(WindowsFilesTest, NamesAreInTheConsolesCodePage) {
  // The code page belongs to the console and outlives the test, so it is kept here and put back at
  // the end. The checks in between are EXPECTs, which do not leave the function before that.
  const UINT found = GetConsoleCP();
  ASSERT_TRUE(SetConsoleCP(850));
  // 0x84 is ä in code page 850.
  EXPECT_TRUE(writeAll(platform.createNewFile("\x84.txt", false), "x"));
  // The wide name does not depend on the console's code page, so this shows what the file is
  // really called on disk.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(L"\u00e4.txt")));
  EXPECT_EQ(readAll("\x84.txt", false), "x");
  auto target = platform.openForSave("\x84.txt");
  EXPECT_EQ(target->ownName(), "\x84.txt");
  SetConsoleCP(found);
}

TEST_F(WindowsFilesTest, ASaveTargetKnowsItsFolderAndName) {
  std::filesystem::create_directory("sub");
  dir.write("sub/f.txt", "x");
  const std::string drive = dir.path().substr(0, 2);
  // The prefix keeps the separator as it was typed, and the prefix followed by the own name gives
  // back the name that was opened.
  const struct {
    std::string name, folder, own;
  } cases[] = {
      {"sub\\f.txt", "sub\\", "f.txt"},
      {"sub/f.txt", "sub/", "f.txt"},
      {drive + "sub\\f.txt", drive + "sub\\", "f.txt"},
      {"f.txt", "", "f.txt"},
  };
  for (const auto& c : cases) {
    auto target = platform.openForSave(c.name);
    EXPECT_EQ(target->folderPrefix(), c.folder) << c.name;
    EXPECT_EQ(target->ownName(), c.own) << c.name;
  }
  EXPECT_EQ(platform.openForSave("sub\\f.txt")->identity().kind, FileKind::regular);
  // The file of this name exists only inside sub, so a bare name must not find it.
  EXPECT_EQ(platform.openForSave("f.txt")->identity().kind, FileKind::none);
  EXPECT_EQ(platform.openForSave("sub")->identity().kind, FileKind::directory);
  EXPECT_EQ(platform.openForSave("NUL")->identity().kind, FileKind::special);
}

TEST_F(WindowsFilesTest, NoStepReplacesWhatIsThere) {
  dir.write("f.txt", "old");
  dir.write("taken.txt", "taken");
  auto target = platform.openForSave("f.txt");
  EXPECT_FALSE(target->nameFree("taken.txt"));
  EXPECT_TRUE(target->nameFree("free.txt"));
  // The first name is the source and the second the destination: here the name in the way is the
  // very file the target was opened for.
  EXPECT_EQ(target->renameNoReplace("taken.txt", "f.txt"), StepResult::taken);
  EXPECT_EQ(target->copyTo("taken.txt"), StepResult::taken);
  EXPECT_EQ(target->linkTo("taken.txt"), StepResult::taken);
  EXPECT_EQ(dir.read("f.txt"), "old");
  EXPECT_EQ(dir.read("taken.txt"), "taken");
  EXPECT_EQ(target->copyTo("copy.txt"), StepResult::done);
  EXPECT_EQ(dir.read("copy.txt"), "old");
  EXPECT_EQ(target->linkTo("second.txt"), StepResult::done);
  // A hard link gives the same file a second name, which sameFile has to see through.
  EXPECT_TRUE(platform.sameFile("f.txt", "second.txt"));
  EXPECT_EQ(target->renameNoReplace("copy.txt", "moved.txt"), StepResult::done);
  EXPECT_FALSE(dir.exists("copy.txt"));
  std::filesystem::create_directory("folder");
  EXPECT_FALSE(target->remove("folder")) << "only a regular file is removed";
  EXPECT_TRUE(target->remove("moved.txt"));
  EXPECT_FALSE(dir.exists("moved.txt"));
}

TEST_F(WindowsFilesTest, ATemporaryFileTakesThePlaceOfTheFileItWasMadeFor) {
  dir.write("f.txt", "old\r\n");
  SetFileAttributesW(L"f.txt", FILE_ATTRIBUTE_HIDDEN);
  auto target = platform.openForSave("f.txt");
  std::unique_ptr<OutputFile> out;
  std::string first;
  std::string second;
  ASSERT_EQ(target->createTemporary(true, NewFile::replacement, {}, out, first), StepResult::done);
  // Closes the first temporary file and leaves the pointer empty for the next one. Text mode turns
  // its LF into CR LF, hence "new\r\n" at the end.
  ASSERT_TRUE(writeAll(std::move(out), "new\n"));
  // The first temporary file still exists at this point, so the second has to find another name.
  ASSERT_EQ(target->createTemporary(true, NewFile::plain, {}, out, second), StepResult::done);
  EXPECT_NE(first, second);
  // Lets go of the handle before the removal, since an open handle can keep Windows from freeing
  // the name.
  out.reset();
  EXPECT_TRUE(target->remove(second));
  EXPECT_EQ(dir.read("f.txt"), "old\r\n");
  EXPECT_EQ(target->replaceWith(first), StepResult::done);
  EXPECT_TRUE(target->flushFolder());
  EXPECT_EQ(dir.read("f.txt"), "new\r\n");
  EXPECT_TRUE(GetFileAttributesW(L"f.txt") & FILE_ATTRIBUTE_HIDDEN) << "attributes kept";
  // The first temporary file has become f.txt and the second was removed, so one entry remains.
  EXPECT_EQ(filesIn("."), 1) << "no temporary file left";
}

TEST_F(WindowsFilesTest, NothingIsPutOverANameThatNoLongerHoldsTheFile) {
  dir.write("f.txt", "old");
  auto target = platform.openForSave("f.txt");
  std::unique_ptr<OutputFile> out;
  std::string temporary;
  ASSERT_EQ(target->createTemporary(false, NewFile::replacement, {}, out, temporary),
            StepResult::done);
  ASSERT_TRUE(writeAll(std::move(out), "new"));
  // The name is freed and then given to a new file, so the target's file still exists, but
  // elsewhere.
  ASSERT_TRUE(MoveFileW(L"f.txt", L"elsewhere.txt"));
  dir.write("f.txt", "someone else's");
  EXPECT_EQ(target->replaceWith(temporary), StepResult::moved);
  EXPECT_EQ(dir.read("f.txt"), "someone else's");
  EXPECT_NE(platform.identify("f.txt"), target->identity());
}

bool underWine() {
  // Wine's own ntdll exports this function and the one of Windows does not. The handle adds no
  // reference to the module, so there is nothing to release.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The room the file system holds for a file, beyond its length.
int64_t allocatedBytes(const wchar_t* name) {
  // Asking for attributes alone, and sharing everything, lets this look at a file that an output
  // file still holds open.
  HANDLE h = CreateFileW(name, FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  FILE_STANDARD_INFO info{};
  const bool got = GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info);
  CloseHandle(h);
  // A file that could not be opened or queried gives -1, which is below any length a test expects.
  return got ? info.AllocationSize.QuadPart : -1;
}

TEST_F(WindowsFilesTest, InPlaceTheFileStaysItselfAndEndsWhereTheTextEnds) {
  dir.write("f.txt", "a long old text\r\n");
  const FileIdentity before = platform.identify("f.txt");
  auto target = platform.openForSave("f.txt");
  EXPECT_TRUE(target->writable());
  std::unique_ptr<OutputFile> out;
  // The length passed is that of the text before translation: "short\n" is 6 bytes but takes 7 on
  // disk. The old text had 17, so the rest must be cut off.
  ASSERT_EQ(target->openInPlace(true, 6, out), StepResult::done);
  ASSERT_TRUE(writeAll(std::move(out), "short\n"));
  EXPECT_EQ(dir.read("f.txt"), "short\r\n");
  // Only the index is compared, because the rewrite changes the size and so the identity as a
  // whole.
  EXPECT_EQ(platform.identify("f.txt").inode, before.inode);
  // Room for a longer text comes first, the old text still as it was.
  // Larger than any cluster, so the room is the step's own.
  const std::string longer(1 << 20, 'y');
  const auto length = static_cast<int64_t>(longer.size());
  // The same target serves a second write, although the first one has changed the file since it
  // was opened.
  ASSERT_EQ(target->openInPlace(false, length, out), StepResult::done);
  EXPECT_EQ(dir.read("f.txt"), "short\r\n");
  // Wine keeps no such room, so only a Windows file system shows it.
  if (!underWine()) {
    EXPECT_GE(allocatedBytes(L"f.txt"), length);
  }
  ASSERT_TRUE(writeAll(std::move(out), longer));
  EXPECT_EQ(dir.read("f.txt"), longer);
}

TEST_F(WindowsFilesTest, TheReadOnlyAttributeIsAReadOnlyFile) {
  dir.write("f.txt", "x");
  SetFileAttributesW(L"f.txt", FILE_ATTRIBUTE_READONLY);
  auto target = platform.openForSave("f.txt");
  EXPECT_FALSE(target->writable());
  // 0222 covers the write bits of owner, group and others; a read-only file has none of them.
  EXPECT_EQ(target->status().mode & 0222, 0u);
  EXPECT_EQ(platform.fileStatus("f.txt")->mode & 0222, 0u);
  SetFileAttributesW(L"f.txt", FILE_ATTRIBUTE_NORMAL);
  // A fresh target is opened because the earlier one was made while the attribute was still set.
  EXPECT_TRUE(platform.openForSave("f.txt")->writable());
  EXPECT_EQ(platform.fileStatus("f.txt")->mode & 0200, 0200u);
}

TEST_F(WindowsFilesTest, TheNullDeviceIsWrittenAsItStands) {
  auto target = platform.openForSave("NUL");
  std::unique_ptr<OutputFile> out;
  // A device has no length to cut and no disk space to set aside, so the step has to succeed
  // without either.
  ASSERT_EQ(target->openInPlace(true, 5, out), StepResult::done);
  EXPECT_TRUE(writeAll(std::move(out), "gone\n"));
}

// A file a save made is known by its volume and index: the one written,
// and the one put in place only while its name still holds it.
TEST_F(WindowsFilesTest, TheFilesASaveMakesHaveAnIdentity) {
  dir.write("f.txt", "old");
  auto target = platform.openForSave("f.txt");
  std::unique_ptr<OutputFile> out;
  std::string temporary;
  ASSERT_EQ(target->createTemporary(false, NewFile::replacement, {}, out, temporary),
            StepResult::done);
  // writeAll would destroy the output file, which is still needed for its identity after the
  // close.
  ASSERT_TRUE(out->write("new", 3) && out->close());
  const FileIdentity written = out->identity();
  EXPECT_EQ(written.kind, FileKind::regular);
  EXPECT_EQ(written.inode, platform.identify(temporary).inode);
  // Swapped for another file before it takes the name: not put in place.
  ASSERT_TRUE(MoveFileW(std::filesystem::path(temporary).c_str(), L"stolen.txt"));
  dir.write(temporary, "someone else's");
  // The name holds a file again, but not the one the save wrote, so its being there is not enough
  // for either step.
  EXPECT_EQ(target->replaceWith(temporary), StepResult::moved);
  EXPECT_EQ(target->renameNoReplace(temporary, "g.txt"), StepResult::moved);
  EXPECT_EQ(dir.read("f.txt"), "old");
  EXPECT_FALSE(dir.exists("g.txt"));
}

// Room for a write in place is taken without growing the file; a write
// time put back still shows as a change.
TEST_F(WindowsFilesTest, RoomIsReservedWithoutChangingTheFile) {
  dir.write("f.txt", "old\r\n");
  std::unique_ptr<OutputFile> out;
  // The target is a temporary that ends with this statement, so the output file has to work
  // without it.
  ASSERT_EQ(platform.openForSave("f.txt")->openInPlace(false, 1 << 20, out), StepResult::done);
  EXPECT_FALSE(out->touched());
  out.reset();
  EXPECT_EQ(dir.read("f.txt"), "old\r\n");

  const FileIdentity before = platform.identify("f.txt");
  // Share mode 0 demands sole use of the file, so the output file above must have been released
  // first.
  HANDLE file = CreateFileW(L"f.txt", GENERIC_READ | GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  FILETIME written;
  GetFileTime(file, nullptr, nullptr, &written);
  DWORD done = 0;
  // Three bytes over the first three of five leave the length as it was, and the write time is put
  // back next. Neither size nor write time can then give the change away, yet the two identities
  // must differ.
  WriteFile(file, "odd", 3, &done, nullptr);
  SetFileTime(file, nullptr, nullptr, &written);
  CloseHandle(file);
  const FileIdentity after = platform.identify("f.txt");
  EXPECT_EQ(after.modified, before.modified);
  EXPECT_NE(after, before);
}

// A file is made beside another only in the folder that was read.
TEST_F(WindowsFilesTest, ANewFileIsMadeOnlyInTheFolderRead) {
  std::filesystem::create_directory("sub");
  std::filesystem::create_directory("other");
  // The folder is identified through a name in it that does not exist; only the folder itself has
  // to be there.
  const FileIdentity folder = platform.identifyFolder("sub\\f.txt");
  EXPECT_EQ(folder.kind, FileKind::directory);
  EXPECT_EQ(platform.createNewFileIn(platform.identifyFolder("other\\f.txt"), "sub\\r.txt", false),
            nullptr);
  // The same name works with the matching folder, so it was the folder that was refused before,
  // not the name.
  EXPECT_TRUE(writeAll(platform.createNewFileIn(folder, "sub\\r.txt", false), "x"));
  EXPECT_EQ(dir.read("sub/r.txt"), "x");
}

// Two names of one file are one file: `:w DEV.TXT` while editing dev.txt
// writes it without asking.
class WindowsSaveTest : public EditorFixture {
 protected:
  TempDir dir;
};

TEST_F(WindowsSaveTest, TwoNamesOfOneFileAreOneFile) {
  dir.write("dev.txt", "old\r\n");
  readFile(ed, "dev.txt", ed.buffer.fileStart, false);
  setLines({"new"});
  ed.buffer.changed = true;
  // Makes the editor end lines with CR LF, which the expected bytes below rely on.
  ed.params[param::returnCr] = 1;
  EXPECT_EQ(writeFile(ed, "DEV.TXT", std::nullopt, std::nullopt), 1);
  EXPECT_EQ(dir.read("dev.txt"), "new\r\n");
  setLines({"newer"});
  // The first write has changed the file on disk; the editor must take that as its own doing and
  // not ask.
  EXPECT_EQ(writeFile(ed, "dev.txt", std::nullopt, std::nullopt), 1);
  EXPECT_EQ(dir.read("dev.txt"), "newer\r\n");
  // Another file under another name still asks first.
  dir.write("other.txt", "theirs\r\n");
  EXPECT_EQ(writeFile(ed, "other.txt", std::nullopt, std::nullopt), 0);
  EXPECT_EQ(dir.read("other.txt"), "theirs\r\n");
}

// A rescue file moved over the name stays the file made, so the next
// rewrite knows it as its own.
TEST_F(WindowsFilesTest, ARescueFileMovedOverItsNameStaysTheFileMade) {
  dir.write("notes.txt.rescue", "older\n");
  auto target = platform.openForSave("notes.txt.rescue");
  std::unique_ptr<OutputFile> file;
  std::string name;
  ASSERT_EQ(target->createTemporary(false, NewFile::rescue, {}, file, name), StepResult::done);
  ASSERT_TRUE(file->write("new\n", 4));
  ASSERT_TRUE(file->close());
  // Taken after the close, so that the write time compared below is the final one.
  const FileIdentity made = file->identity();
  EXPECT_EQ(made.kind, FileKind::regular);
  ASSERT_EQ(target->replaceWith(name), StepResult::done);
  EXPECT_EQ(dir.read("notes.txt.rescue"), "new\n");
  const FileIdentity now = platform.identify("notes.txt.rescue");
  // Index and write time are compared one by one, not the whole identity: they are what must
  // survive the move over the older file.
  EXPECT_EQ(now.inode, made.inode);
  EXPECT_EQ(now.modified, made.modified);
}

}  // namespace
