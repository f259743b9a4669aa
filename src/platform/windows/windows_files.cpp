// Files for the Windows layer: text and binary modes, the move that never
// replaces, replacement through a temporary file, the read-only attribute.
#include <windows.h>

#include <string>

#include "platform/buffered_output.h"
#include "platform/text_mode.h"
#include "platform/windows/windows_platform.h"

namespace {

constexpr unsigned readOnlyMode = 0444;
constexpr unsigned writableMode = 0666;
constexpr unsigned ownerWrite = 0200;

class WindowsInputFile : public InputFile {
 public:
  WindowsInputFile(HANDLE file, bool textMode, int64_t size)
      : file_(file), textMode_(textMode), size_(size) {}
  ~WindowsInputFile() override { CloseHandle(file_); }
  int64_t expectedSize() const override { return size_; }

  long read(char* buffer, size_t n) override {
    if (ended_) return 0;
    const DWORD chunk = n > 1u << 30 ? 1u << 30 : static_cast<DWORD>(n);
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(file_, buffer, chunk, &got, nullptr)) {
        // The writer of a pipe has gone: that is its end.
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
      }
      if (got == 0 || !textMode_) return static_cast<long>(got);
      long kept = static_cast<long>(dropCarriageReturns(buffer, got, ended_));
      if (kept > 0 || ended_) return kept;
    }
  }

 private:
  HANDLE file_;
  bool textMode_;
  int64_t size_;
  bool ended_ = false;
};

class WindowsOutputFile : public BufferedOutputFile {
 public:
  WindowsOutputFile(HANDLE file, bool textMode) : BufferedOutputFile(textMode), file_(file) {}
  // A temporary file that takes the place of `finalName` once it is safely
  // on the disk.
  WindowsOutputFile(HANDLE file, bool textMode, std::wstring tempName, std::wstring finalName)
      : BufferedOutputFile(textMode),
        file_(file),
        tempName_(std::move(tempName)),
        finalName_(std::move(finalName)) {}
  ~WindowsOutputFile() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    if (!tempName_.empty()) DeleteFileW(tempName_.c_str());
  }

  bool close() override {
    drain();
    // Only a file on a disk can be flushed to it; a device or pipe needs not.
    if (ok_ && GetFileType(file_) == FILE_TYPE_DISK && !FlushFileBuffers(file_)) ok_ = false;
    if (!CloseHandle(file_)) ok_ = false;
    file_ = INVALID_HANDLE_VALUE;
    if (!tempName_.empty()) {
      if (ok_ && !putInPlace()) ok_ = false;
      if (!ok_) DeleteFileW(tempName_.c_str());
      tempName_.clear();
    }
    return ok_;
  }

 protected:
  bool writeBytes(const char* data, size_t n) override {
    while (n > 0) {
      DWORD done = 0;
      const DWORD chunk = n > 1u << 30 ? 1u << 30 : static_cast<DWORD>(n);
      if (!WriteFile(file_, data, chunk, &done, nullptr) || done == 0) return false;
      data += done;
      n -= done;
    }
    return true;
  }

 private:
  // The replace keeps the file's attributes and security; where it cannot
  // be used the move over the name does the same work, written through.
  bool putInPlace() {
    if (ReplaceFileW(finalName_.c_str(), tempName_.c_str(), nullptr,
                     REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
      return true;
    }
    return MoveFileExW(tempName_.c_str(), finalName_.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }

  HANDLE file_;
  std::wstring tempName_;
  std::wstring finalName_;
};

HANDLE openForWrite(const std::wstring& name, DWORD disposition,
                    DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
  return CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition, attributes,
                     nullptr);
}

// A read-only file is never written, whoever the user: Windows refuses its
// owner too, and so does the editor where the system would let it.
bool isReadOnly(const std::wstring& name) {
  const DWORD attributes = GetFileAttributesW(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

// The attributes a new file beside `name` takes from it: hidden, system and
// the like stay when the new text takes the file's place.
DWORD attributesToKeep(const std::wstring& name) {
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FILE_ATTRIBUTE_NORMAL;
  const DWORD kept = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                   FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  return kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
}

// Copies every byte from one file into another; false on any error.
bool copyBytes(HANDLE from, OutputFile& to) {
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(from, buffer, sizeof buffer, &got, nullptr)) return false;
    if (got == 0) return true;
    if (!to.write(buffer, got)) return false;
  }
}

// What an open handle designates: its kind, attributes and identity.
struct HandleFacts {
  FileKind kind = FileKind::other;
  BY_HANDLE_FILE_INFORMATION info{};
};

std::optional<HandleFacts> factsOf(const std::string& name) {
  // Backup semantics open a directory too; no access right is needed to
  // read the attributes.
  HANDLE file =
      CreateFileW(wideName(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  HandleFacts facts;
  if (GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &facts.info)) {
    const bool directory = facts.info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    facts.kind = directory ? FileKind::directory : FileKind::regular;
  }
  CloseHandle(file);
  return facts;
}

// A temporary name beside `name` that no file has yet.
std::wstring temporaryBeside(const std::wstring& name, unsigned attempt) {
  wchar_t suffix[32];
  swprintf(suffix, 32, L".%06lx",
           (GetCurrentProcessId() * 7919ul + GetTickCount() + attempt) & 0xFFFFFFul);
  return name + suffix;
}

}  // namespace

std::unique_ptr<InputFile> WindowsPlatform::openRead(const std::string& name, bool textMode) {
  HANDLE file = CreateFileW(wideName(name).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  int64_t size = -1;
  LARGE_INTEGER length;
  if (GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &length)) size = length.QuadPart;
  return std::make_unique<WindowsInputFile>(file, textMode, size);
}

std::unique_ptr<OutputFile> WindowsPlatform::openWrite(const std::string& name, bool textMode,
                                                       std::optional<unsigned> mode) {
  const std::wstring wide = wideName(name);
  if (isReadOnly(wide)) return nullptr;
  // Opened, then emptied: a new file would lose the attributes of the old.
  HANDLE file = openForWrite(wide, OPEN_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  if (GetFileType(file) == FILE_TYPE_DISK && !SetEndOfFile(file)) {
    CloseHandle(file);
    return nullptr;
  }
  if (mode && !(*mode & ownerWrite)) {
    SetFileAttributesW(wide.c_str(), GetFileAttributesW(wide.c_str()) | FILE_ATTRIBUTE_READONLY);
  }
  return std::make_unique<WindowsOutputFile>(file, textMode);
}

std::unique_ptr<OutputFile> WindowsPlatform::openReplacement(const std::string& name, bool textMode,
                                                             const FileStatus&) {
  const std::wstring wide = wideName(name);
  if (isReadOnly(wide)) return nullptr;
  const DWORD attributes = attributesToKeep(wide);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::wstring temp = temporaryBeside(wide, attempt);
    HANDLE file = openForWrite(temp, CREATE_NEW, attributes);
    if (file != INVALID_HANDLE_VALUE) {
      return std::make_unique<WindowsOutputFile>(file, textMode, temp, wide);
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return nullptr;
  }
  return nullptr;
}

std::unique_ptr<OutputFile> WindowsPlatform::createNewFile(const std::string& name, bool textMode) {
  // CREATE_NEW fails on any name already there.
  HANDLE file = openForWrite(wideName(name), CREATE_NEW);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<WindowsOutputFile>(file, textMode);
}

bool WindowsPlatform::renameNoReplace(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists.
  return MoveFileExW(wideName(from).c_str(), wideName(to).c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

bool WindowsPlatform::copyNoReplace(const std::string& from, const std::string& to) {
  auto facts = factsOf(from);
  if (!facts || facts->kind != FileKind::regular) return false;
  HANDLE in = CreateFileW(wideName(from).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  const std::wstring target = wideName(to);
  HANDLE out = openForWrite(target, CREATE_NEW);
  bool ok = false;
  if (out != INVALID_HANDLE_VALUE) {
    // Its close flushes the copy to the disk.
    WindowsOutputFile copy(out, false);
    ok = copyBytes(in, copy) && copy.close();
    if (!ok) DeleteFileW(target.c_str());
  }
  CloseHandle(in);
  return ok;
}

bool WindowsPlatform::removeFile(const std::string& name) {
  return DeleteFileW(wideName(name).c_str()) != 0;
}

// Windows keeps a file's owner and security with the file itself.
bool WindowsPlatform::setOwner(const std::string&, unsigned, unsigned) {
  return true;
}

std::optional<FileStatus> WindowsPlatform::fileStatus(const std::string& name) {
  auto facts = factsOf(name);
  if (!facts) return std::nullopt;
  FileStatus status;
  status.kind = facts->kind;
  const bool readOnly = facts->info.dwFileAttributes & FILE_ATTRIBUTE_READONLY;
  status.mode = readOnly ? readOnlyMode : writableMode;
  status.links = facts->kind == FileKind::other ? 1 : facts->info.nNumberOfLinks;
  return status;
}

// Windows opens through a link by itself; the name is the file.
std::string WindowsPlatform::resolveLinks(const std::string& name) {
  return name;
}

bool WindowsPlatform::sameFile(const std::string& a, const std::string& b) {
  auto first = factsOf(a);
  auto second = factsOf(b);
  if (!first || !second || first->kind == FileKind::other) return false;
  return first->info.dwVolumeSerialNumber == second->info.dwVolumeSerialNumber &&
         first->info.nFileIndexHigh == second->info.nFileIndexHigh &&
         first->info.nFileIndexLow == second->info.nFileIndexLow;
}
