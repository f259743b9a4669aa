// Files for the Windows layer: text and binary modes, and the steps of a
// save with Windows means: CREATE_NEW, the move that never replaces,
// ReplaceFileW, FlushFileBuffers, the read-only attribute.
#include <windows.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/buffered_output.h"
#include "platform/paths.h"
#include "platform/text_mode.h"
#include "platform/windows/windows_platform.h"

namespace {

constexpr unsigned readOnlyMode = 0444;
constexpr unsigned writableMode = 0666;
constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD largestChunk = 1u << 30;
// Windows counts a file's time in 100-nanosecond steps.
constexpr int64_t nanosecondsPerTick = 100;

bool isLink(const std::wstring& name) {
  const DWORD attributes = GetFileAttributesW(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// What the name designates, opened with no right to its contents and
// shared with everyone: enough to look at it, never in anyone's way.
HANDLE openToLook(const std::wstring& name) {
  // Backup semantics open a folder too.
  return CreateFileW(name.c_str(), 0, shareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

// Kind, volume and file index, size, times and read-only attribute of an
// open file.
FileIdentity identityOf(HANDLE file, bool link, BY_HANDLE_FILE_INFORMATION& info) {
  FileIdentity id;
  id.link = link;
  info = BY_HANDLE_FILE_INFORMATION{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info)) {
    id.kind = FileKind::special;
    return id;
  }
  const bool folder = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
  id.kind = folder ? FileKind::directory : FileKind::regular;
  id.device = info.dwVolumeSerialNumber;
  id.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  if (id.kind == FileKind::regular) {
    id.size =
        static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    const uint64_t ticks = (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                           info.ftLastWriteTime.dwLowDateTime;
    id.modified = static_cast<int64_t>(ticks) * nanosecondsPerTick;
    // The change time moves on with any change, a write time put back too.
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
      id.statusChanged = basic.ChangeTime.QuadPart * nanosecondsPerTick;
    }
    id.mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? readOnlyMode : writableMode;
  }
  return id;
}

class WindowsInputFile : public InputFile {
 public:
  WindowsInputFile(HANDLE file, bool textMode, int64_t size, FileIdentity identity)
      : file_(file), textMode_(textMode), size_(size), identity_(identity) {}
  ~WindowsInputFile() override { CloseHandle(file_); }
  int64_t expectedSize() const override { return size_; }
  FileIdentity identity() const override { return identity_; }

  long read(char* buffer, size_t n) override {
    if (ended_) return 0;
    const DWORD chunk = n > largestChunk ? largestChunk : static_cast<DWORD>(n);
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
  FileIdentity identity_;
  bool ended_ = false;
};

class WindowsOutputFile : public BufferedOutputFile {
 public:
  // A file written in place is cut to what was written only at its close,
  // so that until then it is never shorter than its old text.
  WindowsOutputFile(HANDLE file, bool textMode, bool truncateLast = false)
      : BufferedOutputFile(textMode), file_(file), truncateLast_(truncateLast) {}
  ~WindowsOutputFile() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  FileIdentity identity() const override { return identity_; }
  bool touched() const override { return touched_; }

  bool close() override {
    drain();
    if (ok_ && truncateLast_) {
      LARGE_INTEGER end;
      end.QuadPart = accepted();
      if (!SetFilePointerEx(file_, end, nullptr, FILE_BEGIN) || !SetEndOfFile(file_)) ok_ = false;
    }
    // Only a file on a disk can be flushed to it; a device or pipe needs not.
    if (ok_ && GetFileType(file_) == FILE_TYPE_DISK && !FlushFileBuffers(file_)) ok_ = false;
    BY_HANDLE_FILE_INFORMATION info;
    identity_ = identityOf(file_, false, info);
    if (!CloseHandle(file_)) ok_ = false;
    file_ = INVALID_HANDLE_VALUE;
    return ok_;
  }

 protected:
  bool writeBytes(const char* data, size_t n) override {
    while (n > 0) {
      DWORD done = 0;
      const DWORD chunk = n > largestChunk ? largestChunk : static_cast<DWORD>(n);
      if (!WriteFile(file_, data, chunk, &done, nullptr) || done == 0) return false;
      touched_ = true;
      data += done;
      n -= done;
    }
    return true;
  }

 private:
  HANDLE file_;
  bool truncateLast_;
  FileIdentity identity_;
  bool touched_ = false;
};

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

StepResult failure() {
  switch (GetLastError()) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return StepResult::taken;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return StepResult::noRoom;
    case ERROR_NOT_SAME_DEVICE:
      return StepResult::busy;
    default:
      return StepResult::failed;
  }
}

// A folder held so that nobody renames or removes it meanwhile: shared for
// reading and writing, not for deleting.
HANDLE holdFolder(const std::wstring& folder) {
  return CreateFileW(folder.empty() ? L"." : folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The folder part ends in a separator or a drive's colon, as typed.
size_t ownNameStart(const std::wstring& where) {
  const size_t last = where.find_last_of(L"\\/");
  size_t start = last == std::wstring::npos ? 0 : last + 1;
  if (start == 0 && where.size() >= 2 && where[1] == L':') start = 2;
  return start;
}

// Where an open file lies, as the system found it.
std::wstring finalPath(HANDLE file) {
  std::wstring found(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(file, found.data(), MAX_PATH, FILE_NAME_NORMALIZED);
  if (n >= MAX_PATH) {
    found.resize(n + 1);
    n = GetFinalPathNameByHandleW(file, found.data(), n + 1, FILE_NAME_NORMALIZED);
  }
  found.resize(n < found.size() ? n : 0);
  return found;
}

FileStatus statusOf(const FileIdentity& id, const BY_HANDLE_FILE_INFORMATION& info) {
  FileStatus status;
  status.kind = id.kind;
  // The read-only attribute is the only write permission a file carries.
  status.mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? readOnlyMode : writableMode;
  status.links = id.kind == FileKind::special ? 1 : info.nNumberOfLinks;
  return status;
}

bool sameIndex(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// The attributes a new file beside the original takes from it: hidden,
// system and the like stay when the new text takes the file's place.
DWORD attributesToKeep(DWORD attributes) {
  const DWORD kept = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                   FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  return kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
}

// Security that lets the user alone at a new file, inheriting nothing from
// its folder: the owner-only mode of a rescue file.
class UserAlone {
 public:
  UserAlone() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.resize(size);
    const bool got = size > 0 && GetTokenInformation(token, TokenUser, user_.data(), size, &size);
    CloseHandle(token);
    if (!got) return;
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
    auto* acl = reinterpret_cast<PACL>(acl_.data());
    ready_ = InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) &&
             AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid) &&
             InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
             SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
             SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
  }
  bool ready() const { return ready_; }
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  std::vector<char> user_;
  std::vector<char> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool ready_ = false;
};

class WindowsSaveTarget : public SaveTarget {
 public:
  explicit WindowsSaveTarget(const std::string& name) {
    const std::wstring wide = wideName(name);
    const bool link = isLink(wide);
    file_ = openToLook(wide);
    if (file_ != INVALID_HANDLE_VALUE) {
      identity_ = identityOf(file_, link, info_);
    } else {
      identity_.link = link;
    }
    // A link's file is written where the system found it.
    splitName(link && file_ != INVALID_HANDLE_VALUE ? finalPath(file_) : wide);
    folder_ = holdFolder(prefix_);
    if (folder_ != INVALID_HANDLE_VALUE) {
      BY_HANDLE_FILE_INFORMATION info;
      folderIdentity_ = identityOf(folder_, false, info);
    }
  }
  ~WindowsSaveTarget() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    if (folder_ != INVALID_HANDLE_VALUE) CloseHandle(folder_);
  }
  WindowsSaveTarget(const WindowsSaveTarget&) = delete;
  WindowsSaveTarget& operator=(const WindowsSaveTarget&) = delete;

  FileIdentity identity() const override { return identity_; }
  FileStatus status() const override { return statusOf(identity_, info_); }

  // Not read-only, and open for writing to nobody who forbids it.
  bool writable() const override {
    if (identity_.kind == FileKind::none) return false;
    if (info_.dwFileAttributes & FILE_ATTRIBUTE_READONLY) return false;
    HANDLE probe = CreateFileW(path(own_).c_str(), GENERIC_WRITE, shareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return false;
    CloseHandle(probe);
    return true;
  }
  // The replace keeps the file's owner and security with its name.
  bool ownerKeepable() const override { return true; }
  bool kernelRefuses() const override { return false; }
  bool carriesCapabilities() const override { return false; }
  std::string ownName() const override { return narrow(own_); }
  std::string folderPrefix() const override { return narrow(prefix_); }
  FileIdentity folderIdentity() const override { return folderIdentity_; }
  std::string folderPath() const override { return shownPath(folder_); }
  std::string filePath() const override { return shownPath(file_); }

  bool nameFree(const std::string& name) override {
    if (GetFileAttributesW(path(wideName(name)).c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    return GetLastError() == ERROR_FILE_NOT_FOUND;
  }

  StepResult createTemporary(bool textMode, NewFile kind, const FileStatus& like,
                             std::unique_ptr<OutputFile>& file, std::string& name) override {
    StepResult result = StepResult::taken;
    for (unsigned attempt = 0; attempt < 8 && result == StepResult::taken; ++attempt) {
      name = temporaryName(attempt);
      result = createNew(wideName(name), textMode, kind, like.mode, file);
    }
    return result;
  }

  StepResult copyTo(const std::string& name) override {
    HANDLE in = CreateFileW(path(own_).c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE) return StepResult::failed;
    const std::wstring wide = wideName(name);
    std::unique_ptr<OutputFile> copy;
    StepResult result = createNew(wide, false, NewFile::backupCopy, 0, copy);
    if (result == StepResult::done && (!copyBytes(in, *copy) || !copy->close())) {
      result = failure() == StepResult::noRoom ? StepResult::noRoom : StepResult::failed;
      DeleteFileW(path(wide).c_str());
    }
    CloseHandle(in);
    return result;
  }

  StepResult linkTo(const std::string& name) override {
    if (!ownNameIsTheFile()) return StepResult::failed;
    if (!CreateHardLinkW(path(wideName(name)).c_str(), path(own_).c_str(), nullptr)) {
      return failure();
    }
    return StepResult::done;
  }

  // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
  StepResult renameNoReplace(const std::string& from, const std::string& to) override {
    if (!stillMade(from)) return StepResult::moved;
    if (!MoveFileExW(path(wideName(from)).c_str(), path(wideName(to)).c_str(),
                     MOVEFILE_WRITE_THROUGH)) {
      return failure();
    }
    return StepResult::done;
  }

  // The replace keeps the file's attributes and security; where it cannot
  // be used the move over the name, written through, does the rest.
  StepResult replaceWith(const std::string& from) override {
    if (!ownNameIsTheFile() || !stillMade(from)) return StepResult::moved;
    const std::wstring wideFrom = wideName(from);
    // A rescue file keeps its own security, and so the file it was made.
    if (std::find(rescues_.begin(), rescues_.end(), wideFrom) != rescues_.end()) {
      CloseHandle(file_);
      file_ = INVALID_HANDLE_VALUE;
      if (!MoveFileExW(path(wideFrom).c_str(), path(own_).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return failure();
      }
      return StepResult::done;
    }
    // A name held open is not replaced everywhere: the file is let go of.
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    const std::wstring replacement = path(wideName(from));
    if (ReplaceFileW(path(own_).c_str(), replacement.c_str(), nullptr,
                     REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
      return StepResult::done;
    }
    if (!MoveFileExW(replacement.c_str(), path(own_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return failure();
    }
    return StepResult::done;
  }

  bool removeOwn() override {
    if (identity_.kind != FileKind::regular || !ownNameIsTheFile()) return false;
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    return DeleteFileW(path(own_).c_str()) != 0;
  }

  bool remove(const std::string& name) override {
    const std::wstring wide = path(wideName(name));
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
      return false;
    }
    return DeleteFileW(wide.c_str()) != 0;
  }

  // Every move of a save is written through, and a new file's name is on
  // the disk once the file is flushed: the folder has nothing left to flush.
  bool flushFolder() override { return true; }

  StepResult openInPlace(bool textMode, int64_t newLength,
                         std::unique_ptr<OutputFile>& file) override {
    if (identity_.kind == FileKind::none) return StepResult::failed;
    // OPEN_EXISTING: never created, never emptied.
    HANDLE out = CreateFileW(path(own_).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return StepResult::failed;
    BY_HANDLE_FILE_INFORMATION info;
    const bool regular = identity_.kind == FileKind::regular;
    if (regular && (!GetFileInformationByHandle(out, &info) || !sameIndex(info, info_))) {
      CloseHandle(out);
      return StepResult::failed;
    }
    if (regular && newLength > identity_.size && !makeRoom(out, newLength)) {
      const StepResult result =
          failure() == StepResult::noRoom ? StepResult::noRoom : StepResult::failed;
      CloseHandle(out);
      return result;
    }
    file = std::make_unique<WindowsOutputFile>(out, textMode, regular);
    return StepResult::done;
  }

 private:
  // Room first, so a full disk is found before a byte changes; the file's
  // length stays as it is. A file system that cannot reserve goes on.
  static bool makeRoom(HANDLE out, int64_t newLength) {
    FILE_ALLOCATION_INFO room{};
    room.AllocationSize.QuadPart = newLength;
    if (SetFileInformationByHandle(out, FileAllocationInfo, &room, sizeof room)) return true;
    const DWORD error = GetLastError();
    return error != ERROR_DISK_FULL && error != ERROR_HANDLE_DISK_FULL;
  }

  std::wstring path(const std::wstring& name) const { return prefix_ + name; }

  static std::string narrow(const std::wstring& text) {
    const UINT page = GetConsoleCP() != 0 ? GetConsoleCP() : GetACP();
    const int length = static_cast<int>(text.size());
    int n = WideCharToMultiByte(page, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(page, 0, text.data(), length, out.data(), n, nullptr, nullptr);
    return out;
  }

  // A path for the user: without the prefix that lifts the length limit.
  static std::string shownPath(HANDLE file) {
    if (file == INVALID_HANDLE_VALUE) return "";
    std::wstring found = finalPath(file);
    if (found.rfind(L"\\\\?\\", 0) == 0) found.erase(0, 4);
    return narrow(found);
  }

  void splitName(const std::wstring& where) {
    const size_t start = ownNameStart(where);
    prefix_ = where.substr(0, start);
    own_ = where.substr(start);
  }

  bool ownNameIsTheFile() const {
    if (file_ == INVALID_HANDLE_VALUE) return false;
    HANDLE now = openToLook(path(own_));
    if (now == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool same = GetFileInformationByHandle(now, &info) && sameIndex(info, info_);
    CloseHandle(now);
    return same;
  }

  static std::string temporaryName(unsigned attempt) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    uint64_t mixed = static_cast<uint64_t>(counter.QuadPart) ^
                     (static_cast<uint64_t>(GetCurrentProcessId()) << 32) ^
                     (0x9E3779B97F4A7C15ull * (attempt + 1));
    std::string name = ".kavrin-";
    for (int i = 0; i < 8; ++i) {
      mixed = mixed * 6364136223846793005ull + 1442695040888963407ull;
      name += letters[(mixed >> 33) % (sizeof letters - 1)];
    }
    return name;
  }

  // A file this save made still lies under its name, by its file index.
  bool stillMade(const std::string& name) const {
    auto made = made_.find(name);
    if (made == made_.end()) return true;
    HANDLE now = openToLook(path(wideName(name)));
    if (now == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool same = GetFileInformationByHandle(now, &info) && sameIndex(info, made->second);
    CloseHandle(now);
    return same;
  }

  static DWORD attributesFor(NewFile kind, unsigned mode, DWORD original) {
    switch (kind) {
      case NewFile::plain:
      case NewFile::rescue:
        return FILE_ATTRIBUTE_NORMAL;
      case NewFile::remade:
        return (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
      case NewFile::replacement:
      case NewFile::backupCopy:
        break;
    }
    return attributesToKeep(original);
  }

  // CREATE_NEW fails on any name already there. A replacement and a copy
  // take the original's attributes; the security of a replacement is the
  // original's once ReplaceFileW has put it in place.
  StepResult createNew(const std::wstring& name, bool textMode, NewFile kind, unsigned mode,
                       std::unique_ptr<OutputFile>& file) {
    UserAlone userAlone;
    if (kind == NewFile::rescue && !userAlone.ready()) return StepResult::failed;
    HANDLE out = CreateFileW(path(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                             kind == NewFile::rescue ? userAlone.attributes() : nullptr, CREATE_NEW,
                             attributesFor(kind, mode, info_.dwFileAttributes), nullptr);
    if (out == INVALID_HANDLE_VALUE) return failure();
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(out, &info)) made_[narrow(name)] = info;
    if (kind == NewFile::rescue) rescues_.push_back(name);
    file = std::make_unique<WindowsOutputFile>(out, textMode);
    return StepResult::done;
  }

  HANDLE file_ = INVALID_HANDLE_VALUE;    // what the name designates, held
  HANDLE folder_ = INVALID_HANDLE_VALUE;  // where it lies, held in place
  BY_HANDLE_FILE_INFORMATION info_{};
  std::vector<std::wstring> rescues_;  // the rescue files made, by name
  FileIdentity identity_;
  FileIdentity folderIdentity_;
  std::map<std::string, BY_HANDLE_FILE_INFORMATION> made_;  // the files this save made, by name
  std::wstring own_;
  std::wstring prefix_;
};

}  // namespace

std::unique_ptr<InputFile> WindowsPlatform::openRead(const std::string& name, bool textMode) {
  const std::wstring wide = wideName(name);
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION info;
  const FileIdentity identity = identityOf(file, isLink(wide), info);
  const int64_t size = identity.kind == FileKind::regular ? identity.size : -1;
  return std::make_unique<WindowsInputFile>(file, textMode, size, identity);
}

FileIdentity WindowsPlatform::identify(const std::string& name) {
  const std::wstring wide = wideName(name);
  FileIdentity id;
  id.link = isLink(wide);
  HANDLE file = openToLook(wide);
  if (file == INVALID_HANDLE_VALUE) return id;
  BY_HANDLE_FILE_INFORMATION info;
  id = identityOf(file, id.link, info);
  CloseHandle(file);
  return id;
}

FileIdentity WindowsPlatform::identifyFolder(const std::string& name) {
  return WindowsSaveTarget(name).folderIdentity();
}

std::unique_ptr<SaveTarget> WindowsPlatform::openForSave(const std::string& name) {
  return std::make_unique<WindowsSaveTarget>(name);
}

std::unique_ptr<OutputFile> WindowsPlatform::createNewFile(const std::string& name, bool textMode) {
  // CREATE_NEW fails on any name already there.
  HANDLE file = CreateFileW(wideName(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<WindowsOutputFile>(file, textMode);
}

std::unique_ptr<OutputFile> WindowsPlatform::createNewFileIn(const FileIdentity& folder,
                                                             const std::string& name,
                                                             bool textMode) {
  const std::wstring wide = wideName(name);
  HANDLE held = holdFolder(wide.substr(0, ownNameStart(wide)));
  if (held == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION info;
  HANDLE file = INVALID_HANDLE_VALUE;
  if (identityOf(held, false, info) == folder) {
    file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  CloseHandle(held);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<WindowsOutputFile>(file, textMode);
}

bool WindowsPlatform::removeFile(const std::string& name) {
  return DeleteFileW(wideName(name).c_str()) != 0;
}

std::optional<FileStatus> WindowsPlatform::fileStatus(const std::string& name) {
  HANDLE file = openToLook(wideName(name));
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  const FileIdentity id = identityOf(file, false, info);
  CloseHandle(file);
  return statusOf(id, info);
}

bool WindowsPlatform::sameFile(const std::string& a, const std::string& b) {
  const FileIdentity first = identify(a);
  const FileIdentity second = identify(b);
  return first.kind != FileKind::none && first.kind != FileKind::special &&
         first.device == second.device && first.inode == second.inode && second.kind == first.kind;
}
