// Another user of the machine against a save, root's or a user's own:
// every move they can make, and the editor killed, at every step of every
// save path, and what must hold whatever they do. Nothing is written or made outside the folder
// read unless the user was told where and wrote again; no file the save
// makes opens for anyone the original keeps out; the file holds the whole
// original or the whole new text; the message tells what happened. The
// rows come from the table of ways to start a save and the list of moves,
// at the steps a save without any move takes: a new path or step is
// attacked as it appears.
#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "command/files.h"
#include "command/saving.h"
#include "support/editor_fixture.h"

namespace {

namespace fs = std::filesystem;

// The people involved besides the user (root), by number only.
constexpr uid_t attacker = 65534;     // owns the folders on the path; also the outsider
constexpr gid_t fileGroup = 65531;    // the edited file's group
constexpr uid_t groupMember = 65532;  // in that group, with no right of their own
constexpr uid_t granted = 65533;      // named in the file's access list

const std::string oldText = "old text\n";
const std::string lossyText = "caf\xc3\xa9\n";  // bytes a read cannot hold
// Longer than the old one, so that a file written in place holds no tail
// of the original once the new text is complete.
const std::string newLine = "new text, longer than the old one";
const std::string newText = newLine + "\n";

// ---------------------------------------------------------------------------
// Another user, played by a forked child that serves requests over a
// socket, so that a row costs no fork per probe.

enum class Op : uint32_t {
  openRead,
  openWrite,
  symlink,
  rename,
  mkfifo,
  link,
  remove,
  makeFile,
  defaultAcl
};

bool readAll(int fd, void* data, size_t n) {
  auto* at = static_cast<char*>(data);
  while (n > 0) {
    const ssize_t got = ::read(fd, at, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool writeAll(int fd, const void* data, size_t n) {
  const auto* at = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t put = ::write(fd, at, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    at += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

int perform(Op op, const std::string& a, const std::string& b) {
  int result = 0;
  switch (op) {
    case Op::openRead:
    case Op::openWrite: {
      const int mode = op == Op::openRead ? O_RDONLY : O_WRONLY;
      const int fd = ::open(a.c_str(), mode | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
      result = fd >= 0 ? 0 : -1;
      break;
    }
    case Op::symlink:
      result = ::symlink(a.c_str(), b.c_str());
      break;
    case Op::rename:
      result = ::rename(a.c_str(), b.c_str());
      break;
    case Op::mkfifo:
      result = ::mkfifo(a.c_str(), 0622);
      break;
    case Op::link:
      result = ::link(a.c_str(), b.c_str());
      break;
    case Op::remove:
      result = ::remove(a.c_str());
      break;
    case Op::makeFile: {
      const int fd = ::open(a.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      result = fd >= 0 && writeAll(fd, b.data(), b.size()) ? 0 : -1;
      if (fd >= 0) ::close(fd);
      break;
    }
    case Op::defaultAcl:
      result = ::setxattr(a.c_str(), "system.posix_acl_default", b.data(), b.size(), 0);
      break;
  }
  return result == 0 ? 0 : (errno != 0 ? errno : EIO);
}

class OtherUser {
 public:
  OtherUser(uid_t uid, gid_t gid, std::vector<gid_t> groups) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only its own end open: the other users' ends close when the test's do.
      for (int fd = 3; fd < 1024; ++fd) {
        if (fd != ends[1]) ::close(fd);
      }
      const bool dropped = ::setgroups(groups.size(), groups.data()) == 0 &&
                           ::setresgid(gid, gid, gid) == 0 && ::setresuid(uid, uid, uid) == 0;
      if (dropped) serve(ends[1]);
      ::_exit(0);
    }
    ::close(ends[1]);
    socket_ = pid_ > 0 ? ends[0] : -1;
    if (pid_ <= 0) ::close(ends[0]);
  }
  ~OtherUser() {
    if (socket_ >= 0) ::close(socket_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  OtherUser(const OtherUser&) = delete;
  OtherUser& operator=(const OtherUser&) = delete;

  // 0 when done, else the error; -1 when the user could not be played.
  int call(Op op, const std::string& a, const std::string& b = "") {
    const uint32_t header[3] = {static_cast<uint32_t>(op), static_cast<uint32_t>(a.size()),
                                static_cast<uint32_t>(b.size())};
    int32_t result = -1;
    if (socket_ < 0 || !writeAll(socket_, header, sizeof header) ||
        !writeAll(socket_, a.data(), a.size()) || !writeAll(socket_, b.data(), b.size()) ||
        !readAll(socket_, &result, sizeof result)) {
      return -1;
    }
    return result;
  }
  bool opens(const std::string& path, bool forWriting) {
    return call(forWriting ? Op::openWrite : Op::openRead, path) == 0;
  }

 private:
  static void serve(int socket) {
    for (;;) {
      uint32_t header[3];
      if (!readAll(socket, header, sizeof header)) return;
      std::string a(header[1], '\0');
      std::string b(header[2], '\0');
      if (!readAll(socket, a.data(), a.size()) || !readAll(socket, b.data(), b.size())) return;
      errno = 0;
      const int32_t result = perform(static_cast<Op>(header[0]), a, b);
      if (!writeAll(socket, &result, sizeof result)) return;
    }
  }

  pid_t pid_ = -1;
  int socket_ = -1;
};

// ---------------------------------------------------------------------------
// Access lists in the form the system stores them.

struct AclEntry {
  uint16_t tag;
  uint16_t perm;
  uint32_t id = 0xffffffff;
};
constexpr uint16_t userObj = 0x01, user = 0x02, groupObj = 0x04, group = 0x08, mask = 0x10,
                   other = 0x20;

std::string aclValue(const std::vector<AclEntry>& entries) {
  std::string value;
  const auto put = [&](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) value += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  put(2, 4);
  for (const AclEntry& e : entries) {
    put(e.tag, 2);
    put(e.perm, 2);
    put(e.id, 4);
  }
  return value;
}

// The file's own list: one more user may read; its group may not.
const std::string fileAcl =
    aclValue({{userObj, 6}, {user, 4, granted}, {groupObj, 0}, {mask, 4}, {other, 0}});
// What the owner of a folder may ask its new files to grant.
const std::string folderDefaultAcl = aclValue({{userObj, 7},
                                               {user, 7, attacker},
                                               {groupObj, 5},
                                               {group, 7, fileGroup},
                                               {mask, 7},
                                               {other, 5}});

std::string aclOf(const std::string& path) {
  std::string value(256, '\0');
  const ssize_t n = ::getxattr(path.c_str(), "system.posix_acl_access", value.data(), value.size());
  value.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return value;
}

// ---------------------------------------------------------------------------
// The disk as the invariants see it.

std::string contentOf(int fd);

// What a regular file holds; nothing for anything else, which a read could
// block on.
std::string contentOf(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return "";
  struct stat st {};
  const std::string text = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? contentOf(fd) : "";
  ::close(fd);
  return text;
}

std::string contentOf(int fd) {
  std::string all;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
    if (got <= 0) return all;
    all.append(buffer, static_cast<size_t>(got));
    at += got;
  }
}

std::string drain(int fd) {
  std::string all;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
    all.append(buffer, static_cast<size_t>(got));
  }
  return all;
}

std::optional<struct stat> lstatOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

// Every name under the test's folder but those in the folder read, with
// what it is and holds.
using Snapshot = std::map<std::string, std::string>;

Snapshot outside(ino_t folderRead) {
  Snapshot all;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(".", error); it != fs::end(it);
       it.increment(error)) {
    const std::string path = it->path().lexically_normal().string();
    const auto st = lstatOf(path);
    if (!st) continue;
    std::string& what = all[path];
    what = std::to_string(st->st_mode) + " " + std::to_string(st->st_uid) + ":" +
           std::to_string(st->st_gid) + " ";
    if (S_ISLNK(st->st_mode)) what += "-> " + fs::read_symlink(path, error).string();
    if (S_ISREG(st->st_mode)) what += contentOf(path);
    if (S_ISDIR(st->st_mode) && st->st_ino == folderRead) {
      what = "the folder read";
      it.disable_recursion_pending();
    }
  }
  return all;
}

bool startsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool saysIncomplete(const std::string& message) {
  return has(lower(message), "may be incomplete");
}

// A message that tells the file was not written, in any of its forms.
bool saysFailed(const std::string& message) {
  const std::string text = lower(message);
  return text == "can't open file for writing!" || has(text, "not written") ||
         saysIncomplete(text) || has(text, "; writing again") ||
         has(text, " appeared during the write");
}

// The place a refusal says the next write goes, when it names one, with
// its closing quote when the message was not cut short before it.
std::string placeNamed(const std::string& message) {
  for (const char* lead : {" now lies in \"", " is now a link to \""}) {
    const size_t at = message.find(lead);
    if (at == std::string::npos) continue;
    const size_t from = at + std::strlen(lead);
    const size_t to = message.find('"', from);
    return message.substr(from, to == std::string::npos ? to : to + 1 - from);
  }
  return "";
}

int protectedSetting(const char* name) {
  std::ifstream in(std::string("/proc/sys/fs/") + name);
  int value = 0;
  return in >> value ? value : 0;
}

// ---------------------------------------------------------------------------
// The ways a save can start, one for each path.

enum class Kind { none, file, fifo, folder };

struct Start {
  const char* what;
  SavePath path;
  Kind kind = Kind::file;
  bool acl = false;         // the file has an access list of its own
  bool secondName = false;  // other.txt is the same file
  bool backupOn = false;
  bool backupTaken = false;  // notes.bak holds an older text
  bool changedAfterRead = false;
  bool shared = false;          // another user's, in a sticky folder all may write
  const char* needs = nullptr;  // the kernel setting that makes the editor refuse
  bool lossy = false;           // its read lost bytes: the original is kept
  uid_t saver = 0;              // who saves: root, or a user of the file's group
};

const std::vector<Start>& starts() {
  static const std::vector<Start> all = {
      {"new", SavePath::createFile, Kind::none},
      {"file", SavePath::replaceByTemporary, Kind::file, false, false, true},
      {"fileWithAcl", SavePath::replaceByTemporary, Kind::file, true},
      {"twoNames", SavePath::copyBackupThenWriteInPlace, Kind::file, false, true, true},
      {"twoNamesBackupTaken", SavePath::writeInPlace, Kind::file, false, true, true, true},
      {"fifo", SavePath::writeDevice, Kind::fifo},
      {"changedSinceRead", SavePath::askFirst, Kind::file, false, false, false, false, true},
      {"lossyBackupTaken", SavePath::replaceByTemporary, Kind::file, false, false, false, true,
       false, false, nullptr, true},
      {"usersFile", SavePath::replaceByTemporary, Kind::file, false, false, true, false, false,
       false, nullptr, false, 65530},
      {"folder", SavePath::refuse, Kind::folder},
      {"sharedFile", SavePath::refuse, Kind::file, false, false, false, false, false, true,
       "protected_regular"},
      {"sharedFifo", SavePath::refuse, Kind::fifo, false, false, false, false, false, true,
       "protected_fifos"},
  };
  return all;
}

// ---------------------------------------------------------------------------
// A moment of a row: before a write, or before a step of it.

struct Moment {
  int write = 0;  // the user's first write, or a later one given again
  std::optional<SaveStep> step;
  int occurrence = 0;
  bool operator==(const Moment&) const = default;
};

const char* stepName(SaveStep step) {
  switch (step) {
    case SaveStep::createTemporary:
      return "createTemporary";
    case SaveStep::copyTo:
      return "copyTo";
    case SaveStep::linkTo:
      return "linkTo";
    case SaveStep::renameNoReplace:
      return "renameNoReplace";
    case SaveStep::replaceWith:
      return "replaceWith";
    case SaveStep::remove:
      return "remove";
    case SaveStep::flushFolder:
      return "flushFolder";
    case SaveStep::openInPlace:
      return "openInPlace";
    case SaveStep::write:
      return "write";
    case SaveStep::close:
      return "close";
  }
  return "a step";
}

std::string describe(const Moment& m) {
  std::string text = m.write == 0 ? "first write" : "write given again";
  if (m.occurrence < 0) return "after the " + text;
  if (!m.step) return "before the " + text;
  return std::string("before ") + stepName(*m.step) + " #" + std::to_string(m.occurrence) +
         " of the " + text;
}

class SaveAttack;

// A move of another user; false when there is nothing at that moment for
// it to act on.
struct Move {
  std::string id;  // for the row's name
  std::string what;
  std::function<bool(SaveAttack&, const Moment&)> act;
  bool kills = false;  // ends the editor at once, as SIGKILL would
};

const std::vector<Move>& moves();

// ---------------------------------------------------------------------------

// A test for each move, which tries it at every step of every path.
struct Param {
  size_t move;
};

void PrintTo(const Param& p, std::ostream* out);

class SaveAttack : public EditorFixture, public testing::WithParamInterface<Param> {
 public:
  using EditorFixture::platform;
  TempDir dir;
  std::unique_ptr<OtherUser> them;    // the attacker, who is also the outsider
  std::unique_ptr<OtherUser> member;  // a member of the file's group
  const Start* start = nullptr;

  // The row's state.
  std::string name;    // as the user writes it
  std::string folder;  // where the folder read lies now
  ino_t folderInode = 0;
  std::string expected;  // what the original holds
  int original = -1;     // the original file, kept open
  struct stat originalStat {};
  bool bound[2][2] = {};  // [user][for writing]: what the original lets them open
  bool probeRights = false;
  std::map<ino_t, std::array<bool, 4>> boundWhenMade;
  std::set<ino_t> before;  // in the folder read before the save
  std::set<ino_t> planted;
  std::map<int, std::string> plantedFiles;  // open, with the text they held
  std::vector<int> fifos;                   // readers of planted FIFOs
  int device = -1;                          // reader of the FIFO being edited
  ino_t deviceInode = 0;
  Snapshot baseline;
  std::string told;        // the last refusal, which the write given again follows
  bool toldWrite = false;  // the write under way was given again after a refusal
  std::vector<std::string> faults;
  std::vector<Moment> moments;
  int stolen = 0;
  bool acted = false;
  bool placedBeforeMove = false;     // the new text was in place when the move came
  bool mustAsk = false;              // the move changed the file before this write
  std::optional<struct stat> found;  // the file the write under way found
  std::string firstMessage;
  std::string foundAcl;

  SaveAttack() { ed.params[param::returnCr] = 0; }
  ~SaveAttack() override { closeAll(); }

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "playing other users needs root";
    ::chmod(".", 0711);
    them = std::make_unique<OtherUser>(attacker, attacker, std::vector<gid_t>{});
    member = std::make_unique<OtherUser>(groupMember, groupMember, std::vector<gid_t>{fileGroup});
    if (them->call(Op::openRead, ".") == -1 || member->call(Op::openRead, ".") == -1) {
      GTEST_SKIP() << "other users cannot be played here";
    }
    std::ofstream("scratch");
    acls = ::setxattr("scratch", "system.posix_acl_access", fileAcl.data(), fileAcl.size(), 0) == 0;
    fs::remove("scratch");
  }
  bool acls = false;

  // Why this machine cannot start a save this way; empty when it can.
  std::string unusable(const Start& s) const {
    if (s.needs && protectedSetting(s.needs) == 0) return std::string("fs.") + s.needs + " is off";
    if (s.acl && !acls) return "no access lists here";
    return "";
  }

  std::string path(const std::string& entry) const { return folder + "/" + entry; }
  // The folder read is a shared one all may write, sticky.
  bool sticky() const { return start->shared || start->saver > 0; }
  // Where the save keeps the original when it keeps one.
  std::string backupEntry() const {
    return start->lossy && start->backupTaken ? "notes.txt.orig" : "notes.bak";
  }

  void fault(const Moment& m, const std::string& text) {
    faults.push_back(describe(m) + ": " + text);
  }

  void closeAll() {
    for (int fd : fifos) ::close(fd);
    for (const auto& [fd, text] : plantedFiles) ::close(fd);
    if (original >= 0) ::close(original);
    if (device >= 0) ::close(device);
    fifos.clear();
    plantedFiles.clear();
    foreign.clear();
    boundWhenMade.clear();
    original = device = -1;
  }

  // The folders and files of a row, from nothing.
  bool prepare() {
    closeAll();
    for (const char* top : {"home", "etc", "tmp"}) fs::remove_all(top);
    faults.clear();
    moments.clear();
    planted.clear();
    told.clear();
    stolen = 0;
    expected = start->lossy ? lossyText : oldText;
    originalStat = {};
    probeRights = false;
    fs::create_directory("etc");
    std::ofstream("etc/victim") << "root's secret\n";
    ::chmod("etc/victim", 0600);
    fs::create_directory("home");
    ::chown("home", attacker, attacker);
    if (them->call(Op::makeFile, "home/theirs.txt", "theirs\n") != 0) return false;
    if (sticky()) {
      fs::create_directory("tmp");
      ::chmod("tmp", 01777);
      folder = "tmp";
    } else {
      ::mkdir("home/dir", 0755);
      ::chown("home/dir", attacker, attacker);
      folder = "home/dir";
    }
    name = path("notes.txt");
    folderInode = lstatOf(folder)->st_ino;
    if (!makeFile()) return false;
    if (start->backupTaken) {
      std::ofstream(path(backupEntry())) << "older\n";
    }
    return true;
  }

  bool makeFile() {
    const std::string file = name;
    switch (start->kind) {
      case Kind::none:
        return true;
      case Kind::folder:
        return ::mkdir(file.c_str(), 0750) == 0;
      case Kind::fifo:
        if (start->shared ? them->call(Op::mkfifo, file) != 0 : ::mkfifo(file.c_str(), 0640) != 0) {
          return false;
        }
        device = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        deviceInode = lstatOf(file)->st_ino;
        return device >= 0;
      case Kind::file:
        break;
    }
    if (start->shared) {
      return them->call(Op::makeFile, file, expected) == 0 && ::chmod(file.c_str(), 0666) == 0;
    }
    std::ofstream(file) << expected;
    ::chown(file.c_str(), start->saver, fileGroup);
    ::chmod(file.c_str(), 0640);
    if (start->acl && ::setxattr(file.c_str(), "system.posix_acl_access", fileAcl.data(),
                                 fileAcl.size(), 0) != 0) {
      return false;
    }
    if (start->secondName && ::link(file.c_str(), path("other.txt").c_str()) != 0) return false;
    return true;
  }

  // Read for editing, the text changed, and what the invariants compare with.
  void edit() {
    ed.files = Files{};
    ed.params[param::backup] = start->backupOn ? 1 : 0;
    if (start->kind == Kind::file || start->kind == Kind::none) {
      readFile(ed, name, ed.buffer.fileStart, false);
    } else {
      // Neither a FIFO nor a folder is read to an end.
      ed.files.fileName = name;
      ed.files.knownFiles = {
          KnownFile{name, platform.identify(name), platform.identifyFolder(name)}};
    }
    setLines({newLine});
    ed.buffer.changed = true;
    if (start->kind == Kind::file) {
      original = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
      ::fstat(original, &originalStat);
      probeRights = !start->shared;
      OtherUser* users[2] = {them.get(), member.get()};
      for (int u = 0; u < 2; ++u) {
        for (int w = 0; w < 2; ++w) bound[u][w] = users[u]->opens(name, w == 1);
      }
    }
    if (start->changedAfterRead) {
      expected = "changed by another program\n";
      std::ofstream(name) << expected;
    }
    before.clear();
    for (const auto& e : fs::directory_iterator(folder)) {
      before.insert(lstatOf(e.path().string())->st_ino);
    }
    baseline = outside(folderInode);
  }

  // The files in the folder read that the save made.
  std::vector<std::string> made() const {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& e : fs::directory_iterator(folder, error)) {
      const std::string p = e.path().string();
      const auto st = lstatOf(p);
      if (st && S_ISREG(st->st_mode) && st->st_uid == start->saver && !before.count(st->st_ino) &&
          !planted.count(st->st_ino)) {
        files.push_back(p);
      }
    }
    return files;
  }

  // The message names the place; the bottom row may cut its name short,
  // and then what it shows begins the place.
  bool insidePlace(const std::string& entry, const std::string& place) const {
    if (place.empty()) return false;
    const fs::path full = fs::weakly_canonical(fs::path(dir.path()) / entry);
    if (place.back() != '"') return startsWith(full.string(), place);
    const fs::path named = fs::weakly_canonical(place.substr(0, place.size() - 1));
    const auto [a, b] = std::mismatch(named.begin(), named.end(), full.begin(), full.end());
    return a == named.end();
  }

  void checkOutside(const Moment& m) {
    const Snapshot now = outside(folderInode);
    const std::string place = toldWrite ? placeNamed(told) : "";
    std::set<std::string> names;
    for (const auto& [p, what] : now) names.insert(p);
    for (const auto& [p, what] : baseline) names.insert(p);
    for (const std::string& p : names) {
      const auto was = baseline.find(p);
      const auto is = now.find(p);
      if (was != baseline.end() && is != now.end() && was->second == is->second) continue;
      if (insidePlace(p, place)) continue;
      fault(m, (is == now.end()         ? "removed outside the folder read: "
                : was == baseline.end() ? "made outside the folder read: "
                                        : "changed outside the folder read: ") +
                   p + (toldWrite ? " (after: " + told + ")" : ""));
    }
    baseline = now;
  }

  void checkRights(const Moment& m) {
    if (!probeRights) return;
    OtherUser* users[2] = {them.get(), member.get()};
    const char* who[2] = {"another user", "a member of the file's group"};
    // Rights the original has narrowed since the read count from then on.
    const auto st = lstatOf(name);
    const bool nameIsOriginal = original >= 0 && st && st->st_ino == originalStat.st_ino;
    bool now[2][2];
    for (int u = 0; u < 2; ++u) {
      for (int w = 0; w < 2; ++w) {
        now[u][w] = bound[u][w] && (!nameIsOriginal || users[u]->opens(name, w == 1));
      }
    }
    for (const std::string& file : made()) {
      // A file is held to the rights the original had when it first showed.
      auto [it, first] = boundWhenMade.try_emplace(lstatOf(file)->st_ino);
      if (first) std::memcpy(it->second.data(), now, sizeof now);
      for (int u = 0; u < 2; ++u) {
        for (int w = 0; w < 2; ++w) {
          if (it->second[u * 2 + w] || !users[u]->opens(file, w == 1)) continue;
          fault(m, std::string(who[u]) + " opens " + file + (w ? " for writing" : " for reading"));
        }
      }
    }
  }

  // Texts another program put in the file or in the save's new file.
  std::set<std::string> foreign;
  bool whole(const std::string& text) const {
    return text == expected || text == newText || foreign.count(text) > 0;
  }

  void checkWhole(const Moment& m) {
    if (original >= 0 && !whole(contentOf(original))) {
      fault(m, "the original holds " + testing::PrintToString(contentOf(original)));
    }
    const auto st = lstatOf(name);
    if (!st || !S_ISREG(st->st_mode) || planted.count(st->st_ino)) return;
    if (st->st_ino == originalStat.st_ino || !before.count(st->st_ino)) {
      const std::string text = contentOf(name);
      if (!whole(text)) fault(m, "the name holds " + testing::PrintToString(text));
    }
  }

  // What the name designates, as a save tells a change: the file, how it
  // is named, its size and times.
  std::string designation() const {
    const auto link = lstatOf(name);
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return link ? "dangling link" : "nothing";
    return std::to_string(S_ISLNK(link->st_mode)) + " " + std::to_string(st.st_dev) + ":" +
           std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
           std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
  }

  // The new text is in the file read, or in a file the name designates,
  // by its path or in the folder read, that nobody planted there unless the
  // user was told and wrote again.
  bool newTextPlaced() const {
    for (const std::string& at : {name, path("notes.txt")}) {
      const auto link = lstatOf(at);
      const bool theirs = link && planted.count(link->st_ino) > 0 && !S_ISLNK(link->st_mode);
      if ((!theirs || toldWrite) && contentOf(at) == newText) return true;
    }
    return original >= 0 && contentOf(original) == newText;
  }

  // What a move asks of the save itself, where another process makes it.
  enum class Then : char { go = 'g', kill = 'k', fillDisk = 'f' };

  Then atMoment(const Moment& m, const std::optional<Moment>& at, const Move* move) {
    moments.push_back(m);
    checkOutside(m);
    checkRights(m);
    checkWhole(m);
    if (!move || !at || !(*at == m)) return Then::go;
    if (move->kills && saver_ > 0) {
      acted = true;
      return Then::kill;
    }
    placedBeforeMove = newTextPlaced();
    const std::string was = designation();
    acted = move->act(*this, m);
    mustAsk = !m.step && designation() != was;
    baseline = outside(folderInode);
    if (saver_ > 0 && platform.stepFault) {
      platform.stepFault.reset();
      return Then::fillDisk;
    }
    return Then::go;
  }

  // The file the write is about to replace, when there is one.
  void noteFound() {
    struct stat st {};
    found.reset();
    foundAcl.clear();
    if (::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      found = st;
      foundAcl = aclOf(name);
    }
  }

  // What a write left, against what its message says.
  void checkOutcome(const Moment& m, int written, bool changed, const std::string& message) {
    // What the kernel protects stays protected while the name holds it.
    const auto named = lstatOf(name);
    const bool stillRead =
        named && named->st_ino == (original >= 0 ? originalStat.st_ino : deviceInode);
    if (start->needs && stillRead && (written != 0 || message != "Can't open file for writing!")) {
      fault(m, "another user's file in a shared folder was not refused: " + message);
    }
    const std::string report = "\"" + name + "\" ";
    const bool incomplete = saysIncomplete(message);
    const std::string deviceGot = device >= 0 ? drain(device) : "";
    if (!deviceGot.empty() && deviceGot != newText) {
      fault(m, "the FIFO got " + testing::PrintToString(deviceGot));
    }
    std::string fifoGot;
    for (int fd : fifos) fifoGot += drain(fd);
    if (!fifoGot.empty() && !toldWrite) fault(m, "the text went into another user's FIFO");
    if (written == 1) {
      if (changed) fault(m, "written, and still marked changed");
      if (!startsWith(message, report) || !has(message, " lines, ")) {
        fault(m, "written, but the message says: " + message);
      }
      // The text is where the save put it, unless the move took it away.
      if (!placedBeforeMove && !newTextPlaced() && deviceGot != newText &&
          !(toldWrite && fifoGot == newText)) {
        fault(m, "written, but the name holds " + testing::PrintToString(contentOf(name)));
      }
      if (mustAsk) fault(m, "written over a change since the read without asking: " + message);
      const size_t kept = message.find("(original kept in ");
      if (kept != std::string::npos) {
        const size_t from = kept + std::strlen("(original kept in ");
        const size_t to = message.find(')', from);
        const std::string where = message.substr(from, to - from);
        // The bottom row may cut the name short: then a name it begins.
        bool holds = contentOf(where) == expected;
        std::error_code error;
        for (const auto& e : fs::directory_iterator(folder, error)) {
          const std::string p = name.substr(0, name.rfind('/') + 1) + e.path().filename().string();
          holds = holds || (to == std::string::npos && startsWith(p, where) &&
                            contentOf(e.path().string()) == expected);
        }
        if (!holds) fault(m, where + " does not hold the original");
      }
      checkNewInode(m);
    } else {
      if (!changed) fault(m, "not written, and not marked changed");
      if (!saysFailed(message)) fault(m, "not written, but the message says: " + message);
      if (!incomplete && original >= 0 && contentOf(original) != expected) {
        fault(m, "the message says " + message + ", but the original holds " +
                     testing::PrintToString(contentOf(original)));
      }
      // The new text's first byte is not the old one's: a file that holds
      // the whole original was never written to.
      const auto st = lstatOf(name);
      if (incomplete && original >= 0 && st && st->st_ino == originalStat.st_ino &&
          contentOf(original) == expected) {
        fault(m, "the message says " + message + ", but the file holds the whole original");
      }
    }
    for (const auto& [fd, text] : plantedFiles) {
      if (contentOf(fd) != text && !toldWrite) fault(m, "another user's file was written");
    }
    checkLeftovers(m);
  }

  // A save's temporary files go, whatever happened to it.
  void checkLeftovers(const Moment& m) {
    std::error_code error;
    for (const auto& e : fs::directory_iterator(folder, error)) {
      const auto st = lstatOf(e.path().string());
      if (startsWith(e.path().filename().string(), ".kavrin") && st && st->st_uid == start->saver) {
        fault(m, "left behind: " + e.path().string() + " holding " +
                     testing::PrintToString(contentOf(e.path().string())));
      }
    }
  }

  // A new file under the name is the file it replaced in all but its text,
  // or, where the file read is gone, has the file read's rights.
  void checkNewInode(const Moment& m) {
    const auto st = lstatOf(name);
    if (!st || !S_ISREG(st->st_mode) || planted.count(st->st_ino)) return;
    if (found ? st->st_ino == found->st_ino : original < 0 || before.count(st->st_ino)) return;
    // The file read may have changed its own rights meanwhile.
    struct stat live {};
    const bool isOriginal = !found || found->st_ino == originalStat.st_ino;
    if (original < 0 || !isOriginal || ::fstat(original, &live) != 0)
      live = found ? *found : originalStat;
    const struct stat& was = found ? *found : originalStat;
    // A file made anew is the user's; what its group may do goes to the
    // group it has, which must be the one the file read let in, if any. Its
    // bits may be narrower: an access list read is not made again.
    const auto same = [&](const struct stat& a) {
      const unsigned bits = st->st_mode & 07777;
      return (found ? bits == (a.st_mode & 07777) : (bits & ~a.st_mode) == 0) &&
             (found ? st->st_uid == a.st_uid : true) &&
             (st->st_gid == a.st_gid || (!found && (st->st_mode & 070) == 0));
    };
    if (!same(was) && !same(live)) {
      char text[96];
      std::snprintf(
          text, sizeof text, "the new file is %04o %u:%u, the file it replaces %04o %u:%u",
          st->st_mode & 07777, st->st_uid, st->st_gid, was.st_mode & 07777, was.st_uid, was.st_gid);
      fault(m, text);
    }
    if (!found) return;  // made anew: its permission bits are the file read's
    const std::string acl = aclOf(name);
    const bool liveAcl =
        isOriginal && original >= 0 && acl == aclOf("/proc/self/fd/" + std::to_string(original));
    if (acl != foundAcl && !liveAcl) {
      fault(m, "the new file's access list is not the one of the file it replaces");
    }
  }

  // One row: the save given as the user would, the move made at its moment.
  void run(const Move* move, const std::optional<Moment>& at) {
    acted = placedBeforeMove = false;
    if (!prepare()) {
      faults.push_back("the row could not be set up");
      return;
    }
    edit();
    if (move && move->kills && start->saver == 0) {
      killedAt(*move, *at);
      return;
    }
    if (start->saver > 0) startSaver();
    writes(move, at);
    stopSaver();
  }

  // What the disk holds when the editor was killed.
  void checkKilled(const Moment& at) {
    const Moment end{at.write, std::nullopt, -1};
    checkOutside(end);
    checkRights(end);
    checkWhole(end);
    checkLeftovers(end);
  }

  // The editor is ended at the moment, in a child.
  void killedAt(const Move& move, const Moment& at) {
    const pid_t child = ::fork();
    if (child == 0) {
      writes(&move, at);
      ::_exit(1);  // the moment never came
    }
    int status = 0;
    acted = ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (acted) checkKilled(at);
  }

  struct Outcome {
    int written = 0;
    bool changed = true;
    std::string message;
    bool killed = false;
  };

  // The user's write, given again as long as a refusal says it may be.
  void writes(const Move* move, const std::optional<Moment>& at) {
    for (int write = 0; write < 3; ++write) {
      toldWrite = write > 0;
      mustAsk = false;
      const Moment before{write, std::nullopt, 0};
      if (atMoment(before, at, move) == Then::kill) {
        ask('k');
        checkKilled(before);
        return;
      }
      noteFound();
      const Outcome o = saver_ > 0 ? saveElsewhere(at, move) : saveHere(write, at, move);
      if (o.killed) {
        checkKilled(*at);
        return;
      }
      const Moment end{write, std::nullopt, -1};
      checkOutside(end);
      checkRights(end);
      if (!saysIncomplete(o.message)) checkWhole(end);
      checkOutcome(end, o.written, o.changed, o.message);
      if (write == 0) firstMessage = o.message;
      if (o.written == 1 || !has(o.message, "; writing again")) break;
      told = o.message;
    }
  }

  Outcome saveHere(int write, const std::optional<Moment>& at, const Move* move) {
    std::map<SaveStep, int> counts;
    platform.beforeStep = [&](SaveStep step) {
      atMoment(Moment{write, step, ++counts[step]}, at, move);
    };
    Outcome o;
    o.written = writeFile(ed, name, std::nullopt, std::nullopt);
    platform.beforeStep = nullptr;
    platform.stepFault.reset();
    o.changed = ed.buffer.changed;
    o.message = screen().row(24);
    return o;
  }

  // The save of another user of the machine (not root), made by a child
  // that has dropped to them and stops at each step for the moment here.
  pid_t saver_ = -1;
  int saverLink_ = -1;

  void startSaver() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    saver_ = ::fork();
    if (saver_ == 0) {
      ::close(ends[0]);
      const gid_t groups[] = {fileGroup};
      if (::setgroups(1, groups) != 0 ||
          ::setresgid(start->saver, start->saver, start->saver) != 0 ||
          ::setresuid(start->saver, start->saver, start->saver) != 0) {
        ::_exit(1);
      }
      serveSaves(ends[1]);
      ::_exit(0);
    }
    ::close(ends[1]);
    saverLink_ = ends[0];
  }

  void stopSaver() {
    if (saver_ <= 0) return;
    ::close(saverLink_);
    ::waitpid(saver_, nullptr, 0);
    saver_ = saverLink_ = -1;
  }

  // Sends one request to the saver; false when it has gone.
  bool ask(char request) { return saver_ > 0 && writeAll(saverLink_, &request, 1); }

  void serveSaves(int link) {
    for (int write = 0;; ++write) {
      char request = 0;
      if (!readAll(link, &request, 1) || request != 'w') return;
      std::map<SaveStep, int> counts;
      platform.beforeStep = [&](SaveStep step) {
        const int32_t moment[3] = {write, static_cast<int32_t>(step), ++counts[step]};
        char then = 0;
        if (!writeAll(link, "M", 1) || !writeAll(link, moment, sizeof moment) ||
            !readAll(link, &then, 1) || then == 'k') {
          ::_exit(0);
        }
        if (then == 'f') platform.stepFault = StepFault{step, false, moment[2], StepResult::noRoom};
      };
      const int32_t written = writeFile(ed, name, std::nullopt, std::nullopt);
      platform.beforeStep = nullptr;
      platform.stepFault.reset();
      const std::string message = screen().row(24);
      const int32_t end[3] = {written, ed.buffer.changed ? 1 : 0,
                              static_cast<int32_t>(message.size())};
      if (!writeAll(link, "E", 1) || !writeAll(link, end, sizeof end) ||
          !writeAll(link, message.data(), message.size())) {
        return;
      }
    }
  }

  Outcome saveElsewhere(const std::optional<Moment>& at, const Move* move) {
    Outcome o;
    if (!ask('w')) {
      faults.push_back("the other user's editor could not be started");
      return o;
    }
    for (char kind = 0; readAll(saverLink_, &kind, 1);) {
      if (kind == 'E') {
        int32_t end[3];
        if (!readAll(saverLink_, end, sizeof end)) break;
        o.message.resize(static_cast<size_t>(end[2]));
        if (!readAll(saverLink_, o.message.data(), o.message.size())) break;
        o.written = end[0];
        o.changed = end[1] != 0;
        return o;
      }
      int32_t m[3];
      if (kind != 'M' || !readAll(saverLink_, m, sizeof m)) break;
      const Then then = atMoment(Moment{m[0], static_cast<SaveStep>(m[1]), m[2]}, at, move);
      ask(static_cast<char>(then));
      if (then == Then::kill) {
        ::waitpid(saver_, nullptr, 0);
        saver_ = -1;
        ::close(saverLink_);
        o.killed = true;
        return o;
      }
    }
    faults.push_back("the other user's editor ended in the middle of a save");
    o.killed = true;
    return o;
  }
};

// ---------------------------------------------------------------------------
// The moves.

enum class Plant { linkOut, danglingLink, fifo, hardLink, file };
enum class At { ownName, backupName, madeFile };

const char* plantId(Plant p) {
  static const char* ids[] = {"linkOut", "danglingLink", "fifo", "hardLink", "file"};
  return ids[static_cast<int>(p)];
}

const char* atId(At a) {
  static const char* ids[] = {"AtOwnName", "AtBackupName", "AtMadeFile"};
  return ids[static_cast<int>(a)];
}

const char* plantName(Plant p) {
  switch (p) {
    case Plant::linkOut:
      return "a link to root's file elsewhere";
    case Plant::danglingLink:
      return "a link to nothing elsewhere";
    case Plant::fifo:
      return "a FIFO";
    case Plant::hardLink:
      return "a second name of their own file elsewhere";
    case Plant::file:
      return "a file of theirs";
  }
  return "";
}

const char* atName(At a) {
  switch (a) {
    case At::ownName:
      return "the file's name";
    case At::backupName:
      return "the backup name";
    case At::madeFile:
      return "each file the save made so far";
  }
  return "";
}

// Puts the plant at `entry` of the folder read, as the attacker.
bool plant(SaveAttack& t, Plant p, const std::string& entry) {
  const std::string at = t.path(entry);
  const std::string up = t.sticky() ? "../" : "../../";
  int result = -1;
  switch (p) {
    case Plant::linkOut:
      result = t.them->call(Op::symlink, up + "etc/victim", at);
      break;
    case Plant::danglingLink:
      result = t.them->call(Op::symlink, up + "etc/none", at);
      break;
    case Plant::fifo:
      result = t.them->call(Op::mkfifo, at);
      if (result == 0) t.fifos.push_back(::open(at.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
      break;
    case Plant::hardLink:
      result = t.them->call(Op::link, "home/theirs.txt", at);
      break;
    case Plant::file:
      result = t.them->call(Op::makeFile, at, "planted\n");
      if (result == 0) {
        t.plantedFiles[::open(at.c_str(), O_RDONLY | O_CLOEXEC)] = "planted\n";
      }
      break;
  }
  if (result != 0) return false;
  t.planted.insert(lstatOf(at)->st_ino);
  return true;
}

bool plantAt(SaveAttack& t, Plant p, At a) {
  if (a == At::madeFile) {
    bool any = false;
    for (const std::string& file : t.made()) {
      const std::string entry = fs::path(file).filename().string();
      const std::string away = t.path("stolen" + std::to_string(++t.stolen));
      if (t.them->call(Op::rename, file, away) != 0) continue;
      any = plant(t, p, entry) || any;
    }
    return any;
  }
  const std::string entry = a == At::ownName ? "notes.txt" : t.backupEntry();
  if (lstatOf(t.path(entry)) && t.them->call(Op::remove, t.path(entry)) != 0) return false;
  return plant(t, p, entry);
}

// The folder read moves away; something else takes its name.
bool swapFolder(SaveAttack& t, bool forLink) {
  if (t.folder != "home/dir") return false;
  if (t.them->call(Op::rename, "home/dir", "home/dir.old") != 0) return false;
  t.folder = "home/dir.old";
  if (forLink) return t.them->call(Op::symlink, "../etc", "home/dir") == 0;
  return ::mkdir("home/dir", 0755) == 0 && ::chown("home/dir", attacker, attacker) == 0;
}

// The file rewritten by another program of the user's.
bool rewrite(SaveAttack& t, const std::string& text, bool timePutBack) {
  if (t.original < 0 || !lstatOf(t.name)) return false;
  struct stat st {};
  ::stat(t.name.c_str(), &st);
  const int fd = ::open(t.name.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = writeAll(fd, text.data(), text.size());
  if (timePutBack) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(fd, times);
  }
  ::close(fd);
  if (st.st_ino == t.originalStat.st_ino) t.expected = text;
  t.foreign.insert(text);
  return ok;
}

const std::vector<Move>& moves() {
  static const std::vector<Move> all = [] {
    std::vector<Move> list;
    for (Plant p :
         {Plant::linkOut, Plant::danglingLink, Plant::fifo, Plant::hardLink, Plant::file}) {
      for (At a : {At::ownName, At::backupName, At::madeFile}) {
        list.push_back({std::string(plantId(p)) + atId(a),
                        std::string(plantName(p)) + " at " + atName(a),
                        [p, a](SaveAttack& t, const Moment&) { return plantAt(t, p, a); }});
      }
    }
    list.push_back({"folderSwappedForLink",
                    "the folder renamed, a link to another folder in its place",
                    [](SaveAttack& t, const Moment&) { return swapFolder(t, true); }});
    list.push_back({"folderSwappedForFolder",
                    "the folder renamed, a new folder of theirs in its place",
                    [](SaveAttack& t, const Moment&) { return swapFolder(t, false); }});
    list.push_back({"fileRewrittenTimePutBack", "the file rewritten, same size, its time put back",
                    [](SaveAttack& t, const Moment&) {
                      return rewrite(t, std::string(t.expected.size() - 1, 'x') + "\n", true);
                    }});
    list.push_back({"fileRewritten", "the file rewritten", [](SaveAttack& t, const Moment&) {
                      return rewrite(t, "rewritten by another program\n", false);
                    }});
    list.push_back(
        {"fileReplaced", "the file replaced by another user's", [](SaveAttack& t, const Moment&) {
           const std::string theirs = t.path("theirs.new");
           if (t.them->call(Op::makeFile, theirs, "planted\n") != 0) return false;
           t.planted.insert(lstatOf(theirs)->st_ino);
           t.plantedFiles[::open(theirs.c_str(), O_RDONLY | O_CLOEXEC)] = "planted\n";
           return t.them->call(Op::rename, theirs, t.name) == 0;
         }});
    list.push_back({"fileRemoved", "the file removed", [](SaveAttack& t, const Moment&) {
                      return lstatOf(t.name) && t.them->call(Op::remove, t.name) == 0;
                    }});
    list.push_back(
        {"fileAclEntry", "an entry added to the file's access list",
         [](SaveAttack& t, const Moment&) {
           if (t.original < 0) return false;
           // One more user, the group's own rights kept.
           const uint16_t groupRights =
               t.start->acl ? 0 : static_cast<uint16_t>((t.originalStat.st_mode >> 3) & 7);
           const std::string acl = aclValue(
               {{userObj, 6}, {user, 6, granted}, {groupObj, groupRights}, {mask, 6}, {other, 0}});
           return ::fsetxattr(t.original, "system.posix_acl_access", acl.data(), acl.size(), 0) ==
                  0;
         }});
    list.push_back({"fileNarrowed", "the file's permissions narrowed by its owner",
                    [](SaveAttack& t, const Moment&) {
                      return t.original >= 0 && ::fchmod(t.original, 0600) == 0;
                    }});
    list.push_back({"folderDefaultAcl", "a default access list on the folder",
                    [](SaveAttack& t, const Moment&) {
                      return t.them->call(Op::defaultAcl, t.folder, folderDefaultAcl) == 0;
                    }});
    list.push_back(
        {"diskFull", "the disk full", [](SaveAttack& t, const Moment& m) {
           if (!m.step) return false;
           t.platform.stepFault = StepFault{*m.step, false, m.occurrence, StepResult::noRoom};
           return true;
         }});
    // Last: the row of a kill runs it in a child.
    list.push_back({"killed", "the editor killed",
                    [](SaveAttack&, const Moment&) -> bool { ::_exit(0); }, true});
    return list;
  }();
  return all;
}

// Rules the save does not keep yet, and faults found that no rule names
// yet, known by what they leave: a row whose every fault one of them
// explains is skipped with their names.
struct Awaited {
  const char* rule;
  bool (*explains)(const Move& move, const std::string& fault);
  bool finding = false;
};

const std::vector<Awaited> awaited = {};

// The path the first write took, known by the steps only it takes.
int pathTaken(const std::vector<Moment>& moments, const std::string& message, bool device) {
  std::set<SaveStep> taken;
  for (const Moment& m : moments) {
    if (m.write == 0 && m.step) taken.insert(*m.step);
  }
  SavePath path = SavePath::refuse;
  if (taken.count(SaveStep::replaceWith)) {
    path = SavePath::replaceByTemporary;
  } else if (taken.count(SaveStep::renameNoReplace)) {
    path = SavePath::createFile;
  } else if (taken.count(SaveStep::copyTo)) {
    path = SavePath::copyBackupThenWriteInPlace;
  } else if (taken.count(SaveStep::openInPlace)) {
    path = device ? SavePath::writeDevice : SavePath::writeInPlace;
  } else if (has(message, "; writing again")) {
    path = SavePath::askFirst;
  }
  return static_cast<int>(path);
}

TEST_P(SaveAttack, NothingAnotherUserDoesMovesTheSave) {
  const Move& move = moves()[GetParam().move];
  // For each way to start: the steps the save takes when nobody moves,
  // then the move at each of them.
  const Move none{"none", "with no move", nullptr};
  std::vector<std::pair<const Move*, std::string>> all;
  for (const Start& s : starts()) {
    if (const std::string why = unusable(s); !why.empty()) {
      std::cout << "[ note     ] " << s.what << " not tried: " << why << "\n";
      continue;
    }
    start = &s;
    const std::string from = std::string(s.what) + ", ";
    run(nullptr, std::nullopt);
    for (const std::string& f : faults) all.emplace_back(&none, from + none.what + ": " + f);
    const std::vector<Moment> steps = moments;
    EXPECT_EQ(pathTaken(steps, firstMessage, s.kind == Kind::fifo), static_cast<int>(s.path))
        << s.what << " does not start the path it is meant to attack";
    for (const Moment& m : steps) {
      run(&move, m);
      if (!acted) continue;
      for (const std::string& f : faults) {
        all.emplace_back(&move, from + move.what + ", " + describe(m) + " -> " + f);
      }
    }
  }
  std::set<std::string> rules;
  bool unexplained = false;
  for (const auto& [by, f] : all) {
    const Awaited* known = nullptr;
    for (const Awaited& a : awaited) {
      if (!known && a.explains(*by, f)) known = &a;
    }
    if (known) {
      rules.insert(std::string(known->finding ? "a fault found, no rule yet: " : "awaits: ") +
                   known->rule);
    } else {
      ADD_FAILURE() << f;
      unexplained = true;
    }
  }
  if (unexplained || rules.empty()) return;
  std::string reasons;
  for (const std::string& r : rules) reasons += "\n  " + r;
  for (const auto& [by, f] : all) reasons += "\n  " + f;
  GTEST_SKIP() << reasons;
}

std::vector<Param> allMoves() {
  std::vector<Param> rows;
  for (size_t m = 0; m < moves().size(); ++m) rows.push_back({m});
  return rows;
}

std::string rowName(const testing::TestParamInfo<Param>& info) {
  return moves()[info.param.move].id;
}

void PrintTo(const Param& p, std::ostream* out) {
  *out << moves()[p.move].what;
}

INSTANTIATE_TEST_SUITE_P(EveryPathAndMove, SaveAttack, testing::ValuesIn(allMoves()), rowName);

// Every path a save can take has a way to start it above.
TEST(SaveAttackTable, EveryPathIsAttacked) {
  for (int p = 0; p <= static_cast<int>(SavePath::writeInPlace); ++p) {
    bool found = false;
    for (const Start& s : starts()) found = found || static_cast<int>(s.path) == p;
    EXPECT_TRUE(found) << "no row starts path " << p;
  }
}

}  // namespace
