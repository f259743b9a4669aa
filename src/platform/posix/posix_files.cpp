// Files for the POSIX layer: text and binary modes, the rename that never
// replaces, replacement through a temporary file, permission bits, owners
// and symbolic links.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/posix_platform.h"

namespace {

constexpr char ctrlZ = 26;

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

class PosixInputFile : public InputFile {
 public:
  PosixInputFile(int fd, bool textMode, int64_t size) : fd_(fd), textMode_(textMode), size_(size) {}
  ~PosixInputFile() override { ::close(fd_); }
  int64_t expectedSize() const override { return size_; }

  long read(char* buffer, size_t n) override {
    if (ended_) return 0;
    for (;;) {
      ssize_t got = ::read(fd_, buffer, n);
      if (got < 0 && errno == EINTR && !endingSignalPending()) continue;
      if (got <= 0) return got < 0 ? -1 : 0;
      if (!textMode_) return static_cast<long>(got);
      long kept = translate(buffer, static_cast<size_t>(got));
      if (kept > 0 || ended_) return kept;
    }
  }

 private:
  // Drops every CR and stops at a Ctrl-Z.
  long translate(char* buffer, size_t n) {
    size_t out = 0;
    for (size_t i = 0; i < n; ++i) {
      if (buffer[i] == ctrlZ) {
        ended_ = true;
        break;
      }
      if (buffer[i] != '\r') buffer[out++] = buffer[i];
    }
    return static_cast<long>(out);
  }

  int fd_;
  bool textMode_;
  int64_t size_;
  bool ended_ = false;
};

class PosixOutputFile : public OutputFile {
 public:
  PosixOutputFile(int fd, bool textMode) : fd_(fd), textMode_(textMode) {}
  // A temporary file that takes the place of `finalName` once it is safely
  // on the disk.
  PosixOutputFile(int fd, bool textMode, std::string tempName, std::string finalName)
      : fd_(fd),
        textMode_(textMode),
        tempName_(std::move(tempName)),
        finalName_(std::move(finalName)) {}
  ~PosixOutputFile() override {
    if (fd_ >= 0) ::close(fd_);
    if (!tempName_.empty()) ::unlink(tempName_.c_str());
  }

  bool write(const char* data, size_t n) override {
    const char* end = data + n;
    while (data < end && ok_) {
      const char* stop = end;
      if (textMode_) {
        const char* lf = static_cast<const char*>(std::memchr(data, '\n', end - data));
        if (lf != nullptr) stop = lf;
      }
      append(data, static_cast<size_t>(stop - data));
      data = stop;
      if (data < end) {
        append("\r\n", 2);
        ++data;
      }
    }
    return ok_;
  }

  bool close() override {
    drain();
    // A device such as /dev/null cannot be synchronised and needs not be.
    if (ok_ && ::fsync(fd_) != 0 && errno != EINVAL) ok_ = false;
    if (::close(fd_) != 0) ok_ = false;
    fd_ = -1;
    if (!tempName_.empty()) {
      if (ok_ && ::rename(tempName_.c_str(), finalName_.c_str()) != 0) ok_ = false;
      if (!ok_) ::unlink(tempName_.c_str());
      tempName_.clear();
    }
    return ok_;
  }

 private:
  void append(const char* data, size_t n) {
    while (n > 0) {
      size_t take = std::min(n, sizeof buffer_ - count_);
      std::memcpy(buffer_ + count_, data, take);
      count_ += take;
      data += take;
      n -= take;
      if (count_ == sizeof buffer_) drain();
    }
  }

  void drain() {
    size_t done = 0;
    while (ok_ && done < count_) {
      ssize_t w = writeWithoutSigpipe(fd_, buffer_ + done, count_ - done);
      if (w < 0 && errno == EINTR && !endingSignalPending()) continue;
      if (w <= 0) {
        ok_ = false;
        break;
      }
      done += static_cast<size_t>(w);
    }
    count_ = 0;
  }

  int fd_;
  bool textMode_;
  std::string tempName_;
  std::string finalName_;
  bool ok_ = true;
  char buffer_[65536];
  size_t count_ = 0;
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

}  // namespace

std::unique_ptr<InputFile> PosixPlatform::openRead(const std::string& name, bool textMode) {
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  const int64_t size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
  return std::make_unique<PosixInputFile>(fd, textMode, size);
}

std::unique_ptr<OutputFile> PosixPlatform::openWrite(const std::string& name, bool textMode,
                                                     std::optional<unsigned> mode) {
  // Without O_NONBLOCK the open of a FIFO waits for a reader, for ever if
  // none comes; with it the open fails at once. Writes wait as usual.
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK,
                  mode.value_or(0666));
  if (fd < 0) return nullptr;
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return nullptr;
  }
  if (mode) ::fchmod(fd, *mode);
  return std::make_unique<PosixOutputFile>(fd, textMode);
}

std::unique_ptr<OutputFile> PosixPlatform::openReplacement(const std::string& name, bool textMode,
                                                           const FileStatus& like) {
  std::string temp = name + ".XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  // The owner first: a change of owner clears the set-user-ID bit.
  if (::fchown(fd, like.owner, like.group) != 0 || ::fchmod(fd, like.mode) != 0) {
    ::close(fd);
    ::unlink(temp.c_str());
    return nullptr;
  }
  return std::make_unique<PosixOutputFile>(fd, textMode, temp, name);
}

std::unique_ptr<OutputFile> PosixPlatform::createNewFile(const std::string& name, bool textMode) {
  // O_EXCL fails on any name already there, a symbolic link included.
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixOutputFile>(fd, textMode);
}

bool PosixPlatform::renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  // Where the kernel lacks the flag: a hard link fails when the target exists.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

bool PosixPlatform::copyNoReplace(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  int out = -1;
  if (::fstat(in, &st) == 0 && S_ISREG(st.st_mode)) {
    out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  }
  bool ok = false;
  if (out >= 0) {
    // The owner is kept where the user may set it; a copy of someone else's
    // file is still a copy.
    [[maybe_unused]] int owned = ::fchown(out, st.st_uid, st.st_gid);
    ok = ::fchmod(out, st.st_mode & 07777) == 0;
    // Its close flushes the copy to the disk.
    auto copy = std::make_unique<PosixOutputFile>(out, false);
    ok = ok && copyBytes(in, *copy) && copy->close();
    if (!ok) ::unlink(to.c_str());
  }
  ::close(in);
  return ok;
}

bool PosixPlatform::removeFile(const std::string& name) {
  return ::unlink(name.c_str()) == 0;
}

bool PosixPlatform::setOwner(const std::string& name, unsigned owner, unsigned group) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return false;
  if (st.st_uid == owner && st.st_gid == group) return true;
  // A change of owner clears the set-user-ID bit; put the bits back.
  return ::chown(name.c_str(), owner, group) == 0 && ::chmod(name.c_str(), st.st_mode & 07777) == 0;
}

std::optional<FileStatus> PosixPlatform::fileStatus(const std::string& name) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return std::nullopt;
  FileStatus status;
  status.kind = S_ISREG(st.st_mode)   ? FileKind::regular
                : S_ISDIR(st.st_mode) ? FileKind::directory
                                      : FileKind::other;
  status.mode = static_cast<unsigned>(st.st_mode & 07777);
  status.links = static_cast<unsigned>(st.st_nlink);
  status.owner = st.st_uid;
  status.group = st.st_gid;
  return status;
}

std::string PosixPlatform::resolveLinks(const std::string& name) {
  std::string current = name;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string target(PATH_MAX, '\0');
    ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n <= 0) return current;
    target.resize(static_cast<size_t>(n));
    if (target[0] != '/') {
      size_t slash = current.rfind('/');
      if (slash != std::string::npos) target = current.substr(0, slash + 1) + target;
    }
    current = target;
  }
  return current;
}

bool PosixPlatform::sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
