// Where a path's own name starts and where its backup lies: POSIX knows
// only `/`, Windows `\`, `/` and a drive.
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <string>

#include "command/files.h"

namespace {

struct PathCase {
  const char* path;
  const char* name;    // the part after the folder
  const char* backup;  // the backup's name beside it
};

#ifdef _WIN32
constexpr PathCase cases[] = {
    {"notes.txt", "notes.txt", "notes.bak"},
    {"C:notes.txt", "notes.txt", "C:notes.bak"},
    {"C:\\x\\notes.txt", "notes.txt", "C:\\x\\notes.bak"},
    {"C:\\x.d\\notes.txt", "notes.txt", "C:\\x.d\\notes.bak"},
    {"x.d/notes", "notes", "x.d/notes.bak"},
    {"a.b\\c.d/e.f.g", "e.f.g", "a.b\\c.d/e.bak"},
    {"C:.profile", ".profile", "C:.profile.bak"},
    {"\\\\server\\share\\x.txt", "x.txt", "\\\\server\\share\\x.bak"},
};
#else
constexpr PathCase cases[] = {
    {"notes.txt", "notes.txt", "notes.bak"},
    {"src.d/notes.txt", "notes.txt", "src.d/notes.bak"},
    {"/x/y.z/.profile", ".profile", "/x/y.z/.profile.bak"},
    // A backslash and a colon are a name's own characters here.
    {"C:\\x.d\\notes.txt", "C:\\x.d\\notes.txt", "C:\\x.bak"},
    {"C:notes.txt", "C:notes.txt", "C:notes.bak"},
};
#endif

TEST(PathsTest, TheNameAfterTheFolder) {
  for (const PathCase& c : cases) {
    const std::string path = c.path;
    EXPECT_EQ(path.substr(fileNameStart(path)), c.name) << path;
  }
}

TEST(PathsTest, TheBackupLiesBesideTheFile) {
  for (const PathCase& c : cases) EXPECT_EQ(backupName(c.path), c.backup) << c.path;
}

}  // namespace
