// Files for the POSIX layer: text and binary modes, and the steps of a
// save, each made relative to the folder of the file that was opened.
#include <fcntl.h>
#include <linux/falloc.h>
#include <signal.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/buffered_output.h"
#include "platform/posix/posix_platform.h"
#include "platform/text_mode.h"

namespace {

// A pipe whose reader has gone fails the write instead of ending the
// program, so the editor can report it and keep the text.
ssize_t writeWithoutSigpipe(int fd, const char* data, size_t n) {
  sigset_t pipe, old;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigprocmask(SIG_BLOCK, &pipe, &old);
  ssize_t w = ::write(fd, data, n);
  if (w < 0 && errno == EPIPE) {
    // The signal that write raised is taken before it can be delivered.
    const timespec none{};
    sigtimedwait(&pipe, nullptr, &none);
    errno = EPIPE;
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return w;
}

FileKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::regular;
  if (S_ISDIR(mode)) return FileKind::directory;
  return FileKind::special;
}

constexpr const char* accessList = "system.posix_acl_access";

// With an ACL, the group bits of the mode are its mask, an upper bound: the
// owning group's own entry may give it less. An ACL too long to read
// gives the group nothing.
unsigned owningGroupRights(const std::string& path, unsigned mode) {
  constexpr uint16_t groupEntry = 0x04;
  unsigned char acl[1024];
  const ssize_t n = ::getxattr(path.c_str(), accessList, acl, sizeof acl);
  if (n < 0) return errno == ERANGE ? mode & ~070u : mode;
  unsigned group = 7;
  for (size_t at = 4; at + 8 <= static_cast<size_t>(n); at += 8) {
    uint16_t tag = 0, rights = 0;
    std::memcpy(&tag, acl + at, 2);
    std::memcpy(&rights, acl + at + 2, 2);
    if (tag == groupEntry) group = rights & 7u;
  }
  return mode & ~((~group & 7u) << 3);
}

FileIdentity identityOf(const struct stat& st, bool link) {
  FileIdentity id;
  id.kind = kindOf(st.st_mode);
  id.link = link;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  if (id.kind == FileKind::regular) {
    id.size = st.st_size;
    id.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.statusChanged = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    id.mode = static_cast<unsigned>(st.st_mode & 07777);
    id.owner = st.st_uid;
    id.group = st.st_gid;
  }
  return id;
}

// The identity of a file at `path`, with what its owning group may do.
FileIdentity identityOf(const struct stat& st, bool link, const std::string& path) {
  FileIdentity id = identityOf(st, link);
  if (id.kind == FileKind::regular) id.mode = owningGroupRights(path, id.mode);
  return id;
}

std::string procPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

bool isLink(const std::string& name) {
  struct stat st;
  return ::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

class PosixInputFile : public InputFile {
 public:
  PosixInputFile(int fd, bool textMode, int64_t size, FileIdentity identity)
      : fd_(fd), textMode_(textMode), size_(size), identity_(identity) {}
  ~PosixInputFile() override { ::close(fd_); }
  int64_t expectedSize() const override { return size_; }
  FileIdentity identity() const override { return identity_; }

  long read(char* buffer, size_t n) override {
    if (ended_) return 0;
    for (;;) {
      ssize_t got = ::read(fd_, buffer, n);
      if (got < 0 && errno == EINTR && !endingSignalPending()) continue;
      if (got <= 0) return got < 0 ? -1 : 0;
      if (!textMode_) return static_cast<long>(got);
      long kept = static_cast<long>(dropCarriageReturns(buffer, static_cast<size_t>(got), ended_));
      if (kept > 0 || ended_) return kept;
    }
  }

 private:
  int fd_;
  bool textMode_;
  int64_t size_;
  FileIdentity identity_;
  bool ended_ = false;
};

class PosixOutputFile : public BufferedOutputFile {
 public:
  // Given the written file's descriptor: `finish` before it is flushed puts
  // back what a write takes away (set-user-ID bits, capabilities); `place`
  // after it gives an unnamed file its name.
  using Finish = std::function<bool(int fd)>;
  // A file written in place is cut to what was written only at its close,
  // so that until then it is never shorter than its old text.
  PosixOutputFile(int fd, bool textMode, bool truncateLast = false, Finish finish = nullptr,
                  Finish place = nullptr)
      : BufferedOutputFile(textMode),
        fd_(fd),
        truncateLast_(truncateLast),
        finish_(std::move(finish)),
        place_(std::move(place)) {}
  ~PosixOutputFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  FileIdentity identity() const override { return identity_; }
  bool touched() const override { return touched_; }

  bool close() override {
    drain();
    if (ok_ && truncateLast_ && ::ftruncate(fd_, static_cast<off_t>(accepted())) != 0) ok_ = false;
    if (ok_ && finish_ && !finish_(fd_)) ok_ = false;
    // A device such as /dev/null cannot be synchronised and needs not be.
    if (ok_ && ::fsync(fd_) != 0 && errno != EINVAL) ok_ = false;
    if (ok_ && place_ && !place_(fd_)) ok_ = false;
    const int error = errno;
    struct stat st;
    if (::fstat(fd_, &st) == 0) identity_ = identityOf(st, false, procPath(fd_));
    if (::close(fd_) != 0) ok_ = false;
    fd_ = -1;
    errno = error;
    return ok_;
  }

 protected:
  bool writeBytes(const char* data, size_t n) override {
    size_t done = 0;
    while (done < n) {
      ssize_t w = writeWithoutSigpipe(fd_, data + done, n - done);
      if (w < 0 && errno == EINTR && !endingSignalPending()) continue;
      if (w <= 0) return false;
      touched_ = true;
      done += static_cast<size_t>(w);
    }
    return true;
  }

 private:
  int fd_;
  bool truncateLast_;
  Finish finish_;
  Finish place_;
  FileIdentity identity_;
  bool touched_ = false;
};

// Copies every byte from one file into another; false on any error.
bool copyBytes(int from, OutputFile& to) {
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0;
    if (!to.write(buffer, static_cast<size_t>(got))) return false;
  }
}

StepResult failure() {
  switch (errno) {
    case EEXIST:
      return StepResult::taken;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return StepResult::noRoom;
    case EBUSY:
    case EXDEV:
      return StepResult::busy;
    default:
      return StepResult::failed;
  }
}

bool sameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A user may give a file they own to any group they belong to.
bool inGroup(gid_t group) {
  if (group == ::getegid()) return true;
  std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
  const int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
  return std::find(groups.begin(), groups.begin() + std::max(n, 0), group) != groups.end();
}

constexpr const char* capabilities = "security.capability";

// The names of a file's attributes, each ending in a NUL; none where the
// file system keeps none.
bool attributeNames(const std::string& file, std::string& names) {
  ssize_t size = ::listxattr(file.c_str(), nullptr, 0);
  if (size < 0) return errno == ENOTSUP;
  names.assign(static_cast<size_t>(size), '\0');
  size = ::listxattr(file.c_str(), names.data(), names.size());
  if (size < 0) return false;
  names.resize(static_cast<size_t>(size));
  return true;
}

bool hasAttribute(const std::string& names, const char* wanted) {
  for (size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
    if (std::strcmp(names.c_str() + at, wanted) == 0) return true;
  }
  return false;
}

// A folder's default ACL gives a new file an ACL of its own: taken away,
// so that the mode alone says who may read it.
bool userAlone(int fd) {
  if (::fremovexattr(fd, accessList) != 0 && errno != ENODATA && errno != ENOTSUP) return false;
  return ::fchmod(fd, 0600) == 0;
}

// Attributes are copied by name; an attribute that cannot be read or set
// means the new file would not be the same file. The new file's ACL is
// exactly the original's: one inherited from the folder goes.
bool copyAttributes(const std::string& from, int to, bool withCapabilities) {
  std::string names;
  if (!attributeNames(from, names)) return false;
  for (size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
    const char* name = names.c_str() + at;
    if (!withCapabilities && std::strcmp(name, capabilities) == 0) continue;
    ssize_t length = ::getxattr(from.c_str(), name, nullptr, 0);
    if (length < 0) return false;
    std::string value(static_cast<size_t>(length), '\0');
    length = ::getxattr(from.c_str(), name, value.data(), value.size());
    if (length < 0 || ::fsetxattr(to, name, value.data(), static_cast<size_t>(length), 0) != 0) {
      return false;
    }
  }
  if (hasAttribute(names, accessList)) return true;
  return ::fremovexattr(to, accessList) == 0 || errno == ENODATA || errno == ENOTSUP;
}

// The kernel's protection of files in shared sticky folders, as set.
// Read with the system's own calls: a stream would bring the whole locale
// machinery into the program for one digit.
int protectionLevel(bool fifo) {
  const int fd = ::open(fifo ? "/proc/sys/fs/protected_fifos" : "/proc/sys/fs/protected_regular",
                        O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char digit = '0';
  const bool got = ::read(fd, &digit, 1) == 1;
  ::close(fd);
  return got && digit >= '0' && digit <= '9' ? digit - '0' : 0;
}

class PosixSaveTarget : public SaveTarget {
 public:
  explicit PosixSaveTarget(const std::string& name) {
    const bool link = isLink(name);
    // Opened through the name as a shell's redirection would be, so the
    // kernel's rules on links hold; O_PATH opens a FIFO without waiting.
    file_ = ::open(name.c_str(), O_PATH | O_CLOEXEC);
    if (file_ >= 0 && ::fstat(file_, &st_) == 0) {
      identity_ = identityOf(st_, link, procPath(file_));
      openFolder(link ? openedPath(file_) : name);
    } else {
      identity_.link = link;
      if (!link) openFolder(name);
    }
  }
  ~PosixSaveTarget() override {
    for (const auto& [name, fd] : unnamed_) ::close(fd);
    if (file_ >= 0) ::close(file_);
    if (folder_ >= 0) ::close(folder_);
  }
  PosixSaveTarget(const PosixSaveTarget&) = delete;
  PosixSaveTarget& operator=(const PosixSaveTarget&) = delete;

  FileIdentity identity() const override { return identity_; }
  FileStatus status() const override {
    FileStatus status;
    status.kind = identity_.kind;
    status.mode = static_cast<unsigned>(st_.st_mode & 07777);
    status.links = static_cast<unsigned>(st_.st_nlink);
    status.owner = st_.st_uid;
    status.group = st_.st_gid;
    return status;
  }
  bool writable() const override {
    return identity_.kind != FileKind::none &&
           ::faccessat(AT_FDCWD, fileProcPath().c_str(), W_OK, AT_EACCESS) == 0;
  }
  bool ownerKeepable() const override {
    return ::geteuid() == 0 || (st_.st_uid == ::geteuid() && inGroup(st_.st_gid));
  }

  // The rule the kernel applies to an open that may create, for any user,
  // root too: in a sticky folder that others may write, a file owned by
  // neither the user nor the folder's owner is not opened.
  bool kernelRefuses() const override {
    const bool fifo = S_ISFIFO(st_.st_mode);
    if (file_ < 0 || folderIdentity_.kind == FileKind::none || (!fifo && !S_ISREG(st_.st_mode))) {
      return false;
    }
    const int level = protectionLevel(fifo);
    const mode_t shared = folderStat_.st_mode;
    if (level == 0 || !(shared & S_ISVTX)) return false;
    if (st_.st_uid == ::geteuid() || st_.st_uid == folderStat_.st_uid) return false;
    return (shared & S_IWOTH) || (level >= 2 && (shared & S_IWGRP));
  }
  bool carriesCapabilities() const override {
    return file_ >= 0 && ::getxattr(fileProcPath().c_str(), capabilities, nullptr, 0) >= 0;
  }
  std::string ownName() const override { return own_; }
  std::string folderPrefix() const override { return prefix_; }
  FileIdentity folderIdentity() const override { return folderIdentity_; }
  std::string folderPath() const override { return folderPath_; }
  std::string filePath() const override { return file_ >= 0 ? openedPath(file_) : ""; }

  bool nameFree(const std::string& name) override {
    struct stat st;
    return folder_ >= 0 && ::fstatat(folder_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
           errno == ENOENT;
  }

  StepResult createTemporary(bool textMode, NewFile kind, const FileStatus& like,
                             std::unique_ptr<OutputFile>& file, std::string& name) override {
    StepResult result = StepResult::taken;
    for (int tries = 0; tries < 8 && result == StepResult::taken; ++tries) {
      name = temporaryName();
      result = createNew(name, textMode, kind, like, file, true);
    }
    return result;
  }

  StepResult copyTo(const std::string& name) override {
    int in = ::open(fileProcPath().c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (in < 0) return StepResult::failed;
    std::unique_ptr<OutputFile> copy;
    StepResult result = createNew(name, false, NewFile::backupCopy, {}, copy, false);
    if (result == StepResult::done && (!copyBytes(in, *copy) || !copy->close())) {
      result = failure();
      if (result != StepResult::taken && result != StepResult::noRoom) result = StepResult::failed;
      remove(name);
    }
    ::close(in);
    return result;
  }

  StepResult linkTo(const std::string& name) override {
    if (file_ < 0 || folder_ < 0) return StepResult::failed;
    if (::linkat(AT_FDCWD, fileProcPath().c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      return failure();
    }
    made_[name] = st_;
    return StepResult::done;
  }

  StepResult renameNoReplace(const std::string& from, const std::string& to) override {
    if (folder_ < 0) return StepResult::failed;
    if (unnamed_.count(from)) {
      // Still unnamed: the file takes its final name at once, never over
      // anything there.
      if (!linkUnnamed(from, to)) return failure();
      forgetUnnamed(from);
      return StepResult::done;
    }
    if (!stillMade(from)) return StepResult::moved;
    if (::renameat2(folder_, from.c_str(), folder_, to.c_str(), RENAME_NOREPLACE) == 0) {
      return StepResult::done;
    }
    if (errno != EINVAL && errno != ENOSYS) return failure();
    // Where the file system lacks the flag: a hard link fails when the
    // target exists, and a name that cannot be unlinked undoes the link.
    if (::linkat(folder_, from.c_str(), folder_, to.c_str(), 0) != 0) return failure();
    if (::unlinkat(folder_, from.c_str(), 0) != 0) {
      ::unlinkat(folder_, to.c_str(), 0);
      return StepResult::failed;
    }
    return StepResult::done;
  }

  // A rename cannot take an unnamed file: it is named just before, so a
  // save stopped at any step leaves no temporary file behind.
  StepResult replaceWith(const std::string& from) override {
    if (folder_ < 0 || !ownNameIsTheFile() || !stillMade(from)) return StepResult::moved;
    if (!rightsStillKept()) return StepResult::cannotKeep;
    const bool unnamed = unnamed_.count(from) != 0;
    if (unnamed && !linkUnnamed(from, from)) return failure();
    if (::renameat(folder_, from.c_str(), folder_, own_.c_str()) != 0) {
      const StepResult result = failure();
      if (unnamed) ::unlinkat(folder_, from.c_str(), 0);
      return result;
    }
    forgetUnnamed(from);
    return StepResult::done;
  }

  bool remove(const std::string& name) override {
    if (unnamed_.count(name)) {
      forgetUnnamed(name);
      return true;
    }
    return folder_ >= 0 && made_.count(name) && stillMade(name) &&
           ::unlinkat(folder_, name.c_str(), 0) == 0;
  }

  bool removeOwn() override {
    return folder_ >= 0 && file_ >= 0 && S_ISREG(st_.st_mode) && ownNameIsTheFile() &&
           ::unlinkat(folder_, own_.c_str(), 0) == 0;
  }

  bool flushFolder() override {
    if (folder_ < 0) return false;
    // The folder is held without the right to read it; flushing needs that.
    const int readable = ::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable < 0) {
      if (errno != EACCES) return false;
      // A folder the user may write but not read: only a flush of
      // everything reaches its names.
      ::sync();
      return true;
    }
    // Some file systems cannot flush a folder and need not.
    const bool flushed = ::fsync(readable) == 0 || errno == EINVAL;
    ::close(readable);
    return flushed;
  }

  StepResult openInPlace(bool textMode, int64_t newLength,
                         std::unique_ptr<OutputFile>& file) override {
    if (file_ < 0) return StepResult::failed;
    if (!rightsStillKept()) return StepResult::cannotKeep;
    // No O_CREAT and no O_TRUNC: the file opened is the file looked at.
    // Without O_NONBLOCK the open of a FIFO waits for a reader, for ever if
    // none comes; with it the open fails at once. Writes wait as usual.
    int fd = ::open(fileProcPath().c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return StepResult::failed;
    struct stat st;
    int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !sameInode(st, st_) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      ::close(fd);
      return StepResult::failed;
    }
    const bool regular = S_ISREG(st.st_mode);
    // Past the file-size limit a write would stop halfway: not begun.
    rlimit limit{};
    if (regular && ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<uint64_t>(newLength) > limit.rlim_cur) {
      ::close(fd);
      return StepResult::noRoom;
    }
    // Room first, so a full disk is found before a byte changes; the
    // length stays as it is. A file system that cannot reserve goes on.
    if (regular && newLength > st.st_size &&
        ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(newLength)) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
      const StepResult result =
          failure() == StepResult::noRoom ? StepResult::noRoom : StepResult::failed;
      ::close(fd);
      return result;
    }
    file = std::make_unique<PosixOutputFile>(fd, textMode, regular);
    return StepResult::done;
  }

 private:
  std::string fileProcPath() const { return procPath(file_); }

  // Where an opened file lies, as the system found it; never a link's
  // text read and followed by the editor.
  static std::string openedPath(int fd) {
    std::string target(PATH_MAX, '\0');
    ssize_t n = ::readlink(procPath(fd).c_str(), target.data(), target.size());
    target.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return target;
  }

  // The folder of `where` (the name as given, or where the opened file lies
  // for a link), kept only while it holds the opened file under its name.
  // Held by O_PATH, it needs no right to read it: a drop box is reached too.
  void openFolder(const std::string& where) {
    if (where.empty()) return;
    const size_t slash = where.rfind('/');
    own_ = slash == std::string::npos ? where : where.substr(slash + 1);
    prefix_ = slash == std::string::npos ? "" : where.substr(0, slash + 1);
    const std::string folder = prefix_.empty() ? "." : prefix_;
    folder_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0 || ::fstat(folder_, &folderStat_) != 0) return;
    folderIdentity_ = identityOf(folderStat_, false);
    folderPath_ = openedPath(folder_);
    if (file_ >= 0 && !ownNameIsTheFile()) {
      ::close(folder_);
      folder_ = -1;
      folderIdentity_ = {};
    }
  }

  bool ownNameIsTheFile() const {
    struct stat st;
    return ::fstatat(folder_, own_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && sameInode(st, st_);
  }

  static std::string temporaryName() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[8] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      const auto seed = static_cast<uint64_t>(::getpid()) ^ reinterpret_cast<uintptr_t>(random);
      std::memcpy(random, &seed, sizeof random);
    }
    std::string name = ".kavrin-";
    for (unsigned char c : random) name += letters[c % (sizeof letters - 1)];
    return name;
  }

  // The file is made unnamed (O_TMPFILE) and takes its name only when
  // written and flushed, or for a temporary file only when it takes its
  // place, so nobody can open it while it is made and a save killed leaves
  // nothing behind. Where the file system lacks that, O_EXCL fails on any
  // name already there, a symbolic link included. Either way the mode,
  // owner and group are set through the descriptor, never by name.
  StepResult createNew(const std::string& name, bool textMode, NewFile kind, const FileStatus& like,
                       std::unique_ptr<OutputFile>& file, bool temporary) {
    if (folder_ < 0) return StepResult::failed;
    const mode_t start = kind == NewFile::plain ? 0666 : 0600;
    int fd = ::openat(folder_, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, start);
    const bool unnamed = fd >= 0;
    if (!unnamed) {
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return failure();
      fd = ::openat(folder_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    start);
      if (fd < 0) return failure();
    }
    struct stat st;
    if (::fstat(fd, &st) == 0) made_[name] = st;
    if (kind == NewFile::replacement || kind == NewFile::backupCopy) kinds_[name] = kind;
    if (!giveRights(fd, kind, like)) {
      ::close(fd);
      if (!unnamed) ::unlinkat(folder_, name.c_str(), 0);
      made_.erase(name);
      kinds_.erase(name);
      return StepResult::cannotKeep;
    }
    // A write by anyone but root clears the set-user-ID and set-group-ID
    // bits, and by anyone a file's capabilities: set again once written.
    PosixOutputFile::Finish finish;
    if (kind == NewFile::replacement || kind == NewFile::backupCopy) {
      finish = [this, kind](int written) { return rightsOfTheFile(written, kind); };
    }
    PosixOutputFile::Finish place;
    if (unnamed && temporary) {
      // Held open until it takes its place.
      place = [this, name](int written) {
        const int held = ::fcntl(written, F_DUPFD_CLOEXEC, 0);
        if (held >= 0) unnamed_[name] = held;
        return held >= 0;
      };
    } else if (unnamed) {
      place = [this, name](int written) {
        return ::linkat(AT_FDCWD, procPath(written).c_str(), folder_, name.c_str(),
                        AT_SYMLINK_FOLLOW) == 0;
      };
    }
    file =
        std::make_unique<PosixOutputFile>(fd, textMode, false, std::move(finish), std::move(place));
    return StepResult::done;
  }

  bool giveRights(int fd, NewFile kind, const FileStatus& like) {
    switch (kind) {
      case NewFile::plain:
        return true;
      case NewFile::remade:
        // The folder's default ACL is not the file's: the mode alone rules.
        if (::fremovexattr(fd, accessList) != 0 && errno != ENODATA && errno != ENOTSUP) {
          return false;
        }
        return keepOwnerOrNarrow(fd, like.owner, like.group, like.mode);
      case NewFile::rescue:
        return userAlone(fd);
      case NewFile::replacement:
      case NewFile::backupCopy:
        return keepLikeTheFile(fd, kind);
    }
    return false;
  }

  // A file this save made still lies under its name: nobody put another
  // file or a link there meanwhile.
  bool stillMade(const std::string& name) const {
    if (unnamed_.count(name)) return true;
    auto made = made_.find(name);
    if (made == made_.end()) return true;
    struct stat st;
    return ::fstatat(folder_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           sameInode(st, made->second);
  }

  // The ACL first, then the owner and group, then the mode: each step
  // leaves the file open to no one the original does not let in. A change
  // of owner clears the set-user-ID bit and capabilities; the mode comes
  // after it, and the capabilities once the text is written.
  bool keepLikeTheFile(int fd, NewFile kind) {
    if (!copyAttributes(fileProcPath(), fd, kind == NewFile::replacement)) return false;
    if (kind == NewFile::replacement) {
      return ::fchown(fd, st_.st_uid, st_.st_gid) == 0 && rightsOfTheFile(fd, kind);
    }
    // A copy is no program: no capabilities, no set-user-ID bits.
    const struct stat now = currentLook();
    return keepOwnerOrNarrow(fd, now.st_uid, now.st_gid, now.st_mode);
  }

  // A file the owner or group cannot have stays the user's, with no more
  // access for the user's group than the original gave its own.
  static bool keepOwnerOrNarrow(int fd, unsigned owner, unsigned group, unsigned mode) {
    const bool owned = ::fchown(fd, owner, group) == 0;
    const bool grouped = owned || ::fchown(fd, static_cast<uid_t>(-1), group) == 0;
    return ::fchmod(fd, mode & (grouped ? 0777 : 0707)) == 0;
  }

  // The file as it is now: its owner may change its rights during a save.
  struct stat currentLook() const {
    struct stat now = st_;
    if (::fstat(file_, &now) != 0) now = st_;
    return now;
  }

  // The attributes, then the permission bits, as the file has them now,
  // so that a narrowing meanwhile is never missed: set-user-ID bits and
  // capabilities only on a replacement, put back once it is written.
  bool rightsOfTheFile(int fd, NewFile kind) {
    const bool replacement = kind == NewFile::replacement;
    if (!copyAttributes(fileProcPath(), fd, replacement)) return false;
    struct stat made;
    const struct stat now = currentLook();
    if (replacement) return ::fchmod(fd, now.st_mode & 07777) == 0;
    const bool grouped = ::fstat(fd, &made) == 0 && made.st_gid == now.st_gid;
    return ::fchmod(fd, now.st_mode & (grouped ? 0777 : 0707)) == 0;
  }

  // Just before the text takes its place: the files this save made get the
  // rights the file has now, where its owner changed them meanwhile.
  bool rightsStillKept() {
    for (const auto& [name, kind] : kinds_) {
      int fd = -1;
      auto held = unnamed_.find(name);
      if (held != unnamed_.end()) {
        fd = ::fcntl(held->second, F_DUPFD_CLOEXEC, 0);
      } else if (stillMade(name)) {
        fd = ::openat(folder_, name.c_str(),
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
      }
      if (fd < 0) continue;
      struct stat st;
      const bool same = ::fstat(fd, &st) == 0 && sameInode(st, made_[name]);
      const bool kept = !same || rightsOfTheFile(fd, kind);
      ::close(fd);
      if (!kept) return false;
    }
    return true;
  }

  bool linkUnnamed(const std::string& name, const std::string& to) {
    return ::linkat(AT_FDCWD, procPath(unnamed_[name]).c_str(), folder_, to.c_str(),
                    AT_SYMLINK_FOLLOW) == 0;
  }

  void forgetUnnamed(const std::string& name) {
    auto held = unnamed_.find(name);
    if (held == unnamed_.end()) return;
    ::close(held->second);
    unnamed_.erase(held);
  }

  int file_ = -1;    // O_PATH: what the name designates
  int folder_ = -1;  // O_PATH: where it lies, when that is sure
  struct stat st_ {};
  struct stat folderStat_ {};
  FileIdentity identity_;
  FileIdentity folderIdentity_;
  std::string folderPath_;
  std::string own_;
  std::string prefix_;
  std::map<std::string, struct stat> made_;  // the files this save made, by name
  std::map<std::string, NewFile> kinds_;     // those made like the file, and how
  std::map<std::string, int> unnamed_;       // temporary files not yet named, held open
};

}  // namespace

std::unique_ptr<InputFile> PosixPlatform::openRead(const std::string& name, bool textMode) {
  const bool link = isLink(name);
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  const int64_t size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
  return std::make_unique<PosixInputFile>(fd, textMode, size, identityOf(st, link, procPath(fd)));
}

FileIdentity PosixPlatform::identify(const std::string& name) {
  FileIdentity id;
  id.link = isLink(name);
  struct stat st;
  if (::stat(name.c_str(), &st) == 0) id = identityOf(st, id.link, name);
  return id;
}

FileIdentity PosixPlatform::identifyFolder(const std::string& name) {
  return PosixSaveTarget(name).folderIdentity();
}

std::unique_ptr<SaveTarget> PosixPlatform::openForSave(const std::string& name) {
  return std::make_unique<PosixSaveTarget>(name);
}

std::unique_ptr<OutputFile> PosixPlatform::createNewFile(const std::string& name, bool textMode) {
  // O_EXCL fails on any name already there, a symbolic link included.
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixOutputFile>(fd, textMode);
}

std::unique_ptr<OutputFile> PosixPlatform::createNewFileIn(const FileIdentity& folder,
                                                           const std::string& name, bool textMode) {
  const size_t slash = name.rfind('/');
  const std::string where = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  const std::string own = slash == std::string::npos ? name : name.substr(slash + 1);
  const int held = ::open(where.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (held < 0) return nullptr;
  struct stat st;
  int fd = -1;
  if (::fstat(held, &st) == 0 && identityOf(st, false) == folder) {
    fd = ::openat(held, own.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  ::close(held);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixOutputFile>(fd, textMode);
}

bool PosixPlatform::removeFile(const std::string& name) {
  return ::unlink(name.c_str()) == 0;
}

std::optional<FileStatus> PosixPlatform::fileStatus(const std::string& name) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return std::nullopt;
  FileStatus status;
  status.kind = kindOf(st.st_mode);
  status.mode = static_cast<unsigned>(st.st_mode & 07777);
  status.links = static_cast<unsigned>(st.st_nlink);
  status.owner = st.st_uid;
  status.group = st.st_gid;
  return status;
}

bool PosixPlatform::sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
