#include "platform/posix/crash_rescue.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

constexpr int lastRescueNumber = 99;
// A rescue that takes longer is stuck: the crash must still end the program.
constexpr unsigned giveUpSeconds = 2;
constexpr size_t nameRoom = 8192;

// What the handler works with: no allocation is possible there.
char homeDirectory[nameRoom];
char nameBuilt[nameRoom];
char baseName[nameRoom];
char keptName[nameRoom];
char textBuffer[1 << 16];
std::atomic<bool> timedOut{false};
// A lock inside the atomic could be held by the very code the signal interrupted, so the handler
// needs a lock-free one.
static_assert(std::atomic<bool>::is_always_lock_free);
// A file made in nameBuilt and not yet complete.
std::atomic<bool> unfinished{false};

void giveUp(int) {
  timedOut.store(true);
}

// A name put together in nameBuilt; `fits` turns false when it is too long
// to be any file's name.
struct Name {
  size_t length = 0;
  bool fits = true;

  void add(const char* text, size_t n) {
    // Must come before any copy: writeRescue passes a null directory with length 0 when there is
    // no file name.
    if (n == 0) return;
    // One byte stays free for the terminating zero: at length 8000, 191 more bytes fit and 192 do
    // not. Once `fits` is false, later pieces are ignored too, so a name with a gap is never used.
    if (!fits || length + n >= nameRoom) {
      fits = false;
      return;
    }
    std::memcpy(nameBuilt + length, text, n);
    length += n;
    nameBuilt[length] = '\0';
  }
  void add(const char* text) { add(text, std::strlen(text)); }
  void addNumber(long n) {
    char digits[24];
    size_t at = sizeof digits;
    // Digits are filled in from the end: 407 puts 7, 0 and 4 in slots 23, 22 and 21, and the last
    // three bytes are added. The body runs once even for 0, giving "0".
    do {
      digits[--at] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n > 0);
    add(digits + at, sizeof digits - at);
  }
};

struct Sink {
  int fd;
  size_t count = 0;
  bool ok = true;
};

void flush(Sink& sink) {
  size_t done = 0;
  while (sink.ok && done < sink.count) {
    const ssize_t w = ::write(sink.fd, textBuffer + done, sink.count - done);
    // The alarm also interrupts a blocked write; timedOut is set by then, so the next line ends
    // the loop instead of retrying.
    if (w < 0 && errno == EINTR && !timedOut.load()) continue;
    if (w <= 0) sink.ok = false;
    if (w > 0) done += static_cast<size_t>(w);
  }
  sink.count = 0;
}

// Has the shape writeText calls back with, `to` being the Sink. A full buffer is flushed at once,
// so there is room on each pass: with 65000 bytes held, 1000 more are split into 536, a flush, and
// 464.
bool put(void* to, const char* data, size_t n) {
  Sink& sink = *static_cast<Sink*>(to);
  while (n > 0 && sink.ok && !timedOut.load()) {
    const size_t take = std::min(n, sizeof textBuffer - sink.count);
    std::memcpy(textBuffer + sink.count, data, take);
    sink.count += take;
    data += take;
    n -= take;
    if (sink.count == sizeof textBuffer) flush(sink);
  }
  return sink.ok && !timedOut.load();
}

// `taken` leads to the next number, `tooLong` to the name made from the process number; `refused`
// ends the tries in that directory.
enum class Attempt { written, taken, tooLong, refused };

bool ownersAlone(int fd) {
  if (::fremovexattr(fd, "system.posix_acl_access") != 0 && errno != ENODATA && errno != ENOTSUP) {
    return false;
  }
  return ::fchmod(fd, 0600) == 0;
}

Attempt writeTo(const CrashRescue& rescue, const Name& name) {
  if (!name.fits) return Attempt::tooLong;
  const int fd =
      ::open(nameBuilt, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return Attempt::taken;
    return errno == ENAMETOOLONG ? Attempt::tooLong : Attempt::refused;
  }
  unfinished.store(true);
  // The user's alone before its first byte: an ACL the folder hands down
  // would let others read the text.
  if (!ownersAlone(fd)) {
    ::close(fd);
    ::unlink(nameBuilt);
    unfinished.store(false);
    return Attempt::refused;
  }
  Sink sink{fd};
  rescue.writeText(put, &sink);
  flush(sink);
  const bool ok = sink.ok && !timedOut.load() && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  unfinished.store(false);
  if (!closed || !ok) {
    ::unlink(nameBuilt);
    return Attempt::refused;
  }
  return Attempt::written;
}

// Flushes the names of the folder that `name` lies in.
void flushFolderOf(const char* name) {
  const char* slash = std::strrchr(name, '/');
  Name folder;
  if (slash == nullptr) {
    folder.add(".");
  } else {
    folder.add(name, static_cast<size_t>(slash - name) + 1);
  }
  const int fd = folder.fits ? ::open(nameBuilt, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The final text over the rescue file the editor kept current: written
// beside it first, then renamed over it while it is still that file.
bool writeOverKept(const CrashRescue& rescue) {
  FileIdentity made;
  const char* kept = rescue.keptFile(made);
  if (kept == nullptr || std::strlen(kept) + 32 >= nameRoom) return false;
  std::memcpy(keptName, kept, std::strlen(kept) + 1);
  Name name;
  name.add(keptName);
  name.add("-");
  name.addNumber(::getpid());
  if (writeTo(rescue, name) != Attempt::written) return false;
  struct stat st;
  const bool stillKept =
      ::lstat(keptName, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == made.device &&
      st.st_ino == made.inode && st.st_size == made.size &&
      static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec == made.modified;
  if (!stillKept || ::rename(nameBuilt, keptName) != 0) {
    ::unlink(nameBuilt);
    return false;
  }
  flushFolderOf(keptName);
  // What the report names.
  std::memcpy(nameBuilt, keptName, std::strlen(keptName) + 1);
  return true;
}

// The first free one of `directory` `base`, `base`1 ... `base`99.
Attempt writeNumbered(const CrashRescue& rescue, const char* directory, size_t directoryLength,
                      const char* base, long pid) {
  for (int n = 0; n <= lastRescueNumber && !timedOut.load(); ++n) {
    Name name;
    name.add(directory, directoryLength);
    // With process number 4242 and base ".rescue" the names are kavrin-4242.rescue, then
    // kavrin-4242.rescue1.
    if (pid > 0) {
      name.add("kavrin-");
      name.addNumber(pid);
    }
    name.add(base);
    if (n > 0) name.addNumber(n);
    const Attempt attempt = writeTo(rescue, name);
    if (attempt != Attempt::taken) return attempt;
  }
  return Attempt::refused;
}

// A name too long for the file system gives way to one made of the
// program's process number.
bool writeIn(const CrashRescue& rescue, const char* directory, size_t directoryLength) {
  Attempt attempt = baseName[0] == '\0'
                        ? Attempt::tooLong
                        : writeNumbered(rescue, directory, directoryLength, baseName, 0);
  if (attempt == Attempt::tooLong) {
    attempt = writeNumbered(rescue, directory, directoryLength, ".rescue", ::getpid());
  }
  return attempt == Attempt::written;
}

bool writeRescue(const CrashRescue& rescue) {
  if (writeOverKept(rescue)) return true;
  const char* file = rescue.fileName();
  const char* slash = file != nullptr ? std::strrchr(file, '/') : nullptr;
  const size_t directoryLength = slash != nullptr ? static_cast<size_t>(slash - file) + 1 : 0;
  Name base;
  if (file != nullptr) {
    base.add(file + directoryLength);
    base.add(".rescue");
  } else {
    base.add("kavrin.rescue");
  }
  // The base is kept apart from the names made from it; none when too long.
  baseName[0] = '\0';
  if (base.fits) std::memcpy(baseName, nameBuilt, base.length + 1);
  if (writeIn(rescue, file, directoryLength)) return true;
  if (homeDirectory[0] == '\0' || timedOut.load()) return false;
  return writeIn(rescue, homeDirectory, std::strlen(homeDirectory));
}

void writeError(const char* text, size_t n) {
  while (n > 0 && !timedOut.load()) {
    const ssize_t w = ::write(2, text, n);
    if (w < 0 && errno == EINTR && !timedOut.load()) continue;
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
}

void writeError(const char* text) {
  writeError(text, std::strlen(text));
}

// The name as the editor shows it: control bytes as ^ and a letter, bytes
// of 128 and above as <HH>.
void writeVisible(const char* text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  for (; *text != '\0'; ++text) {
    const auto c = static_cast<unsigned char>(*text);
    if (c < 32 || c == 127) {
      // Flipping bit 0x40 turns byte 10 into J and byte 127 into ?.
      const char shown[2] = {'^', static_cast<char>(c ^ 0x40)};
      writeError(shown, 2);
    } else if (c >= 128) {
      const char shown[4] = {'<', hex[c >> 4], hex[c & 15], '>'};
      writeError(shown, 4);
    } else {
      writeError(text, 1);
    }
  }
}

}  // namespace

void dropUnfinishedCrashRescue() {
  // The exchange clears the flag as it reads it, so a second call removes nothing.
  if (unfinished.exchange(false)) ::unlink(nameBuilt);
}

void keepHomeForCrash(const char* home) {
  homeDirectory[0] = '\0';
  if (home == nullptr || home[0] == '\0') return;
  const size_t length = std::strlen(home);
  // Half of the room is left for the file's name; a longer home is not kept, and writeRescue then
  // has no second directory.
  if (length + 1 >= nameRoom / 2) return;
  std::memcpy(homeDirectory, home, length);
  // With the slash that the names made in it follow.
  homeDirectory[length] = '/';
  homeDirectory[length + 1] = '\0';
}

bool writeCrashRescue(const CrashRescue& rescue) {
  // Zeroed flags leave SA_RESTART out, so a write that blocks returns with EINTR when the alarm
  // fires.
  struct sigaction alarmAction {};
  struct sigaction found;
  alarmAction.sa_handler = giveUp;
  sigemptyset(&alarmAction.sa_mask);
  ::sigaction(SIGALRM, &alarmAction, &found);
  // A blocked SIGALRM would stay pending and the time limit would never take effect.
  sigset_t alarmOnly;
  sigemptyset(&alarmOnly);
  sigaddset(&alarmOnly, SIGALRM);
  ::sigprocmask(SIG_UNBLOCK, &alarmOnly, nullptr);
  ::alarm(giveUpSeconds);
  const bool written = writeRescue(rescue);
  ::alarm(0);
  ::sigaction(SIGALRM, &found, nullptr);
  return written;
}

void reportCrashRescue(const CrashRescue& rescue, bool written, bool terminalShown) {
  struct sigaction alarmAction {};
  struct sigaction found;
  alarmAction.sa_handler = giveUp;
  sigemptyset(&alarmAction.sa_mask);
  ::sigaction(SIGALRM, &alarmAction, &found);
  // A rescue that ran out of time leaves this set, and writeError would then print nothing.
  timedOut.store(false);
  ::alarm(giveUpSeconds);
  if (terminalShown) {
    const char* bottom = rescue.toBottomRow();
    [[maybe_unused]] auto r = ::write(1, bottom, std::strlen(bottom));
  }
  if (written) {
    writeError("kavrin: unsaved changes written to ");
    writeVisible(nameBuilt);
    writeError("\n");
  } else {
    writeError("kavrin: unsaved changes could not be saved\n");
  }
  ::alarm(0);
  ::sigaction(SIGALRM, &found, nullptr);
}
