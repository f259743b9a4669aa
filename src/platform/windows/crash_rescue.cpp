/*
 * Saves unsaved text from a failing program using fixed buffers instead of the heap.
 * keepHomeForCrash has to run earlier, while the program is sound, or the last fallback is
 * skipped. rescueAfterCrash then tries three places in order and stops at the first success: over
 * the rescue file already kept, a new file beside the edited one, a new file in the user's folder.
 * Each attempt builds its name in the shared nameBuilt, so after a success that buffer holds the
 * name to report.
 */
#include "platform/windows/crash_rescue.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace {

// Two digits are all numberedName can spell: 100 / 10 would give the character after '9'.
constexpr int lastNumber = 99;
constexpr size_t nameRoom = 1024;

// The user's folder, kept before any fault, in the console's code page.
char homeFolder[nameRoom];
// The name of the rescue file made, for the message.
char nameBuilt[nameRoom];

UINT codePage() {
  // GetConsoleCP gives 0 when the process has no console; the system's ANSI code page then stands
  // in.
  UINT page = GetConsoleCP();
  return page != 0 ? page : GetACP();
}

// base, then base1 to base99; false when the name does not fit.
bool numberedName(char* out, const char* folder, const char* name, int number) {
  const size_t folderLength = std::strlen(folder);
  const size_t nameLength = std::strlen(name);
  const char* suffix = ".rescue";
  // The 16 covers the 7 bytes of the suffix, two digits and the closing NUL, with some to spare.
  if (folderLength + nameLength + 16 >= nameRoom) return false;
  char* p = out;
  std::memcpy(p, folder, folderLength);
  p += folderLength;
  std::memcpy(p, name, nameLength);
  p += nameLength;
  std::memcpy(p, suffix, 7);
  p += 7;
  // For 42 this writes '4' and then '2'; for 7 only '7'; for 0 nothing, so the first name tried
  // has no number.
  if (number >= 10) *p++ = static_cast<char>('0' + number / 10);
  if (number > 0) *p++ = static_cast<char>('0' + number % 10);
  *p = '\0';
  return true;
}

bool putBytes(void* sink, const char* data, size_t n) {
  // A write that succeeds but takes fewer bytes than asked counts as a failure.
  DWORD done = 0;
  return WriteFile(static_cast<HANDLE>(sink), data, static_cast<DWORD>(n), &done, nullptr) &&
         done == n;
}

// True when the text went whole into a file of that name, made new.
bool writeNew(const CrashRescue& rescue, const char* name) {
  wchar_t wide[nameRoom];
  if (MultiByteToWideChar(codePage(), 0, name, -1, wide, nameRoom) == 0) return false;
  HANDLE file =
      CreateFileW(wide, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool written = true;
  // The callback captures nothing, so the handle and the flag reach it through the void pointer.
  // The flag is only ever cleared, so a later good write cannot hide an earlier failed one.
  struct Sink {
    HANDLE file;
    bool* written;
  } sink{file, &written};
  rescue.writeText(
      [](void* s, const char* data, size_t n) {
        auto* to = static_cast<Sink*>(s);
        if (!putBytes(to->file, data, n)) *to->written = false;
        return *to->written;
      },
      &sink);
  // The text must reach the disk before success is reported; after any failure the partial file is
  // deleted, once its handle is closed.
  written = written && FlushFileBuffers(file);
  CloseHandle(file);
  if (!written) DeleteFileW(wide);
  return written;
}

bool writeIn(const CrashRescue& rescue, const char* folder, const char* name) {
  for (int number = 0; number <= lastNumber; ++number) {
    if (!numberedName(nameBuilt, folder, name, number)) return false;
    // Any failure moves on to the next number, not just a name already taken.
    if (writeNew(rescue, nameBuilt)) return true;
  }
  return false;
}

// Where the file's own name starts: after the last \ or /, or its drive.
const char* lastPart(const char* name) {
  const char* start = name;
  if (name[0] != '\0' && name[1] == ':') start = name + 2;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/') start = p + 1;
  }
  return start;
}

void writeError(const char* text) {
  putBytes(GetStdHandle(STD_ERROR_HANDLE), text, std::strlen(text));
}

// The name still designates the file the editor made there.
bool stillMade(const wchar_t* name, const FileIdentity& made) {
  // Opening the reparse point itself means a link put under this name is seen as a link and
  // refused, not followed.
  HANDLE file = CreateFileW(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool looked = GetFileInformationByHandle(file, &info);
  CloseHandle(file);
  const uint64_t index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  const uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  const uint64_t ticks = (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                         info.ftLastWriteTime.dwLowDateTime;
  return looked && !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         info.dwVolumeSerialNumber == made.device && index == made.inode &&
         static_cast<int64_t>(size) == made.size &&
         static_cast<int64_t>(ticks) * 100 == made.modified;
}

// The final text over the rescue file the editor kept current: written
// beside it first, then moved over it while it is still that file.
bool writeOverKept(const CrashRescue& rescue) {
  FileIdentity made;
  const char* kept = rescue.keptFile(made);
  if (kept == nullptr || std::strlen(kept) + 8 >= nameRoom) return false;
  std::strcpy(nameBuilt, kept);
  std::strcat(nameBuilt, "-new");
  wchar_t keptWide[nameRoom];
  wchar_t newWide[nameRoom];
  if (MultiByteToWideChar(codePage(), 0, kept, -1, keptWide, nameRoom) == 0 ||
      MultiByteToWideChar(codePage(), 0, nameBuilt, -1, newWide, nameRoom) == 0 ||
      !writeNew(rescue, nameBuilt)) {
    return false;
  }
  // The old rescue file stays untouched until the new text is complete; if the move is refused,
  // only the "-new" file goes.
  if (!stillMade(keptWide, made) ||
      !MoveFileExW(newWide, keptWide, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(newWide);
    return false;
  }
  // The "-new" name is gone after the move, so the message needs the kept name back.
  std::strcpy(nameBuilt, kept);
  return true;
}

}  // namespace

void keepHomeForCrash(const char* home) {
  homeFolder[0] = '\0';
  // The 2 is for the added backslash and the NUL. A folder that is missing or too long leaves
  // homeFolder empty, which rescueAfterCrash takes as none.
  if (home == nullptr || std::strlen(home) + 2 >= nameRoom) return;
  std::strcpy(homeFolder, home);
  std::strcat(homeFolder, "\\");
}

void rescueAfterCrash(const CrashRescue& rescue) {
  if (!rescue.unsaved()) return;
  const char* file = rescue.fileName();
  const char* name = file != nullptr ? lastPart(file) : "kavrin";
  char folder[nameRoom] = "";
  // For "C:\docs\a.txt", name points at "a.txt" and folder becomes "C:\docs\", separator included.
  // With no file name, or a folder part too long, folder stays empty and the rescue name is
  // relative to the current directory.
  if (file != nullptr && static_cast<size_t>(name - file) < nameRoom) {
    std::memcpy(folder, file, static_cast<size_t>(name - file));
    folder[name - file] = '\0';
  }
  const char* unnamed = file != nullptr ? name : "kavrin";
  if (writeOverKept(rescue) || writeIn(rescue, folder, unnamed) ||
      (homeFolder[0] != '\0' && writeIn(rescue, homeFolder, unnamed))) {
    writeError("kavrin: unsaved changes written to ");
    writeError(nameBuilt);
    writeError("\n");
  } else {
    writeError("kavrin: unsaved changes could not be saved\n");
  }
}
