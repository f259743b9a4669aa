#include "command/saving.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "editor.h"

// A write in place keeps the original first wherever it can.
SavePath inPlacePath(const SaveFacts& f) {
  return f.backupFree || f.lossy ? SavePath::copyBackupThenWriteInPlace : SavePath::writeInPlace;
}

SavePath choosePath(const SaveFacts& f) {
  // Only a regular file is ever replaced; a link to nothing names a file
  // that is not the editor's to make; a file the user may not write stays,
  // and so does one the kernel would not open for a shell's `>>`.
  if (f.kind == FileKind::directory) return SavePath::refuse;
  if (f.kind == FileKind::none && f.link) return SavePath::refuse;
  if (f.kind == FileKind::regular && !f.writable) return SavePath::refuse;
  if (f.kernelRefuses) return SavePath::refuse;
  // The file written is the file read, in the folder read.
  if (f.difference != Difference::none) return SavePath::askFirst;
  if (f.kind == FileKind::none) return SavePath::createFile;
  if (f.kind == FileKind::special) return SavePath::writeDevice;
  // A new inode only where it can be the same file in all but its text.
  if (f.links == 1 && f.ownerKeepable) return SavePath::replaceByTemporary;
  // Given again, a write replaces the name as its message said: it never
  // goes through the name into a file that has other names.
  if (f.givenAgain && f.links > 1) return SavePath::replaceByTemporary;
  return inPlacePath(f);
}

namespace {

// The original of a lossy read goes to NAME.orig, NAME.orig1 ... NAME.orig99.
constexpr int maxOriginalNumber = 99;

enum class PathEnd { written, failed, inPlaceInstead };

// One save under way.
struct Save {
  Editor& ed;
  SaveTarget& target;
  const std::string& name;
  const std::optional<LinePos>& from;
  const std::optional<LinePos>& to;
  SaveFacts facts;
  std::vector<std::string> lossyNames;  // the entries of lossyFiles that are this file
  std::optional<std::string> backup;    // the original's second name or copy, made by this save
  FileIdentity written;                 // the file the text went to, once closed
  SaveOutcome outcome;
};

bool textMode(const Save& s) {
  return s.ed.params[param::returnCr] != 0;
}

// Keeping the backup is the user's choice, keeping the original of a lossy
// read is not.
bool backupStays(const Save& s) {
  return s.facts.backupOn || s.facts.lossy;
}

std::string quoted(const std::string& name) {
  return "\"" + name + "\"";
}

PathEnd fail(Save& s, const std::string& text) {
  showError(s.ed, text.c_str());
  return PathEnd::failed;
}

PathEnd cannotOpen(Save& s) {
  return fail(s, "Can't open file for writing!");
}

// Each failure says its outcome first, so that a message cut to the
// screen's width loses names, never the outcome.
PathEnd notWritten(Save& s) {
  return fail(s, "Write failed, not written: " + quoted(s.name));
}

PathEnd mayBeIncomplete(Save& s) {
  std::string text = "Write failed, may be incomplete: " + quoted(s.name);
  if (s.backup) text += " (original kept in " + s.target.folderPrefix() + *s.backup + ")";
  return fail(s, text);
}

// Discards what the save made while the file itself is untouched.
void undo(Save& s, const std::optional<std::string>& temporary) {
  if (temporary) s.target.remove(*temporary);
  if (s.backup) s.target.remove(*s.backup);
  s.backup.reset();
  s.target.flushFolder();
}

bool writeText(Save& s, OutputFile& out) {
  s.outcome.lines = 0;
  s.outcome.characters = 0;
  const bool ok = writeLines(s.ed, out, s.from, s.to, s.outcome.lines, s.outcome.characters);
  const bool closed = out.close();
  s.written = out.identity();
  return closed && ok;
}

// Counts what a write would give, so that room can be had first.
class Counter : public OutputFile {
 public:
  bool write(const char*, size_t) override { return true; }
  bool close() override { return true; }
};

int64_t bytesToWrite(Save& s) {
  Counter counter;
  int32_t lines = 0;
  int64_t characters = 0;
  writeLines(s.ed, counter, s.from, s.to, lines, characters);
  return characters + (textMode(s) ? lines : 0);
}

// The names the original may be kept under: the backup name, and for a
// lossy read the .orig names after it.
std::vector<std::string> keepingNames(const Save& s) {
  std::vector<std::string> names;
  if (s.facts.backupFree) names.push_back(backupName(s.target.ownName()));
  if (!s.facts.lossy) return names;
  for (int n = 0; n <= maxOriginalNumber; ++n) {
    names.push_back(s.target.ownName() + ".orig" + (n == 0 ? "" : std::to_string(n)));
  }
  return names;
}

// Keeps the original under the first free of those names: a second name
// of it, or a complete copy flushed to the disk. A name taken meanwhile is
// passed over, never replaced.
bool keepOriginal(Save& s, bool byCopy) {
  for (const std::string& name : keepingNames(s)) {
    if (!s.target.nameFree(name)) continue;
    StepResult kept = byCopy ? StepResult::failed : s.target.linkTo(name);
    // A file system without hard links, or another device: a copy.
    if (kept != StepResult::done && kept != StepResult::taken) kept = s.target.copyTo(name);
    if (kept == StepResult::taken) continue;
    if (kept != StepResult::done) return false;
    s.backup = name;
    return true;
  }
  return false;
}

PathEnd cannotKeep(Save& s) {
  if (s.facts.lossy) {
    // The file is the only copy of bytes the buffer could not hold.
    return fail(s, "Not written: can't keep the original of " + quoted(s.name));
  }
  const std::string backup = s.target.folderPrefix() + backupName(s.target.ownName());
  return fail(s, "Not written: can't make backup " + quoted(backup) + " of " + quoted(s.name));
}

// Only a flushed folder keeps a new name after a power loss; the name
// holds the whole new text either way, and the report says so.
PathEnd flushed(Save& s) {
  if (!s.target.flushFolder()) s.outcome.folderNotFlushed = true;
  return PathEnd::written;
}

// No file yet: the text goes to a new file that takes the name only when
// complete, and never over anything that took the name meanwhile.
// A file read and removed since comes back with the permission bits it had.
PathEnd createFile(Save& s) {
  std::unique_ptr<OutputFile> out;
  std::string temporary;
  const NewFile kind = s.facts.removedRead ? NewFile::remade : NewFile::plain;
  if (s.target.createTemporary(textMode(s), kind, s.facts.removedRead.value_or(FileStatus{}), out,
                               temporary) != StepResult::done) {
    return cannotOpen(s);
  }
  if (!writeText(s, *out)) {
    undo(s, temporary);
    return notWritten(s);
  }
  const StepResult placed = s.target.renameNoReplace(temporary, s.target.ownName());
  if (placed != StepResult::done) {
    undo(s, temporary);
    if (placed == StepResult::taken) {
      return fail(s, "Not written: " + quoted(s.name) + " appeared during the write");
    }
    return notWritten(s);
  }
  return flushed(s);
}

// One link, owner and group keepable: the new text goes whole to a new
// file with the file's mode, owner, group and attributes, renamed over it
// in one step; a backup is a second name of the original made just before.
// A name given again over a file with other names is replaced even where
// the owner cannot be kept: the new file then is the user's, and no
// program.
PathEnd replaceByTemporary(Save& s) {
  std::unique_ptr<OutputFile> out;
  std::string temporary;
  const bool shared = s.facts.links > 1;
  const NewFile kind = s.facts.ownerKeepable ? NewFile::replacement : NewFile::backupCopy;
  if (s.target.createTemporary(textMode(s), kind, {}, out, temporary) != StepResult::done) {
    return shared ? cannotOpen(s) : PathEnd::inPlaceInstead;
  }
  if (!writeText(s, *out)) {
    undo(s, temporary);
    return notWritten(s);
  }
  const bool wanted = (s.facts.backupOn && s.facts.backupFree) || s.facts.lossy;
  // A second name would keep a privileged program runnable as the backup.
  if (wanted && !keepOriginal(s, s.facts.privileged) && s.facts.lossy) {
    undo(s, temporary);
    return cannotKeep(s);
  }
  const StepResult placed = s.target.replaceWith(temporary);
  if (placed == StepResult::busy) {
    // A mount point or a name on another device: in place, by its rules;
    // a second name of the file would change with it.
    undo(s, temporary);
    return shared ? notWritten(s) : PathEnd::inPlaceInstead;
  }
  if (placed != StepResult::done) {
    // The file is untouched; a backup made of it may stay.
    s.target.remove(temporary);
    s.target.flushFolder();
    return notWritten(s);
  }
  return flushed(s);
}

// The file stays the same file: room for the new text first, then the
// text, then the length.
PathEnd writeInPlace(Save& s) {
  std::unique_ptr<OutputFile> out;
  const StepResult opened = s.target.openInPlace(textMode(s), bytesToWrite(s), out);
  if (opened != StepResult::done) {
    undo(s, std::nullopt);
    return opened == StepResult::noRoom ? notWritten(s) : cannotOpen(s);
  }
  if (!writeText(s, *out)) {
    if (out->touched()) return mayBeIncomplete(s);
    // Not a byte reached the file: it is as it was, and so is the folder.
    undo(s, std::nullopt);
    return notWritten(s);
  }
  return PathEnd::written;
}

// The copy guards the write in place. The user asked for it with backup
// on, and a lossy read needs it; otherwise, where it cannot be made (a
// folder the user may not write), the room reserved still guards the file.
PathEnd copyBackupThenWriteInPlace(Save& s) {
  if (!keepOriginal(s, true) || !s.target.flushFolder()) {
    undo(s, std::nullopt);
    if (backupStays(s)) return cannotKeep(s);
  }
  return writeInPlace(s);
}

// What changed since the read or the last write, and what writing again does.
std::string difference(const Save& s) {
  switch (s.facts.difference) {
    case Difference::folderMoved:
      return " now lies in " + quoted(s.target.folderPath()) + "; writing again writes there";
    case Difference::nowLink:
      return " is now a link to " + quoted(s.target.filePath()) +
             "; writing again replaces that file";
    case Difference::removed:
      return " was removed since it was read; writing again makes it anew";
    case Difference::changed:
      return " changed since it was read; writing again replaces it";
    case Difference::unread:
      return " could not be read; writing again replaces it";
    case Difference::exists:
    case Difference::none:
      break;
  }
  return " exists; writing again replaces it";
}

PathEnd follow(Save& s, SavePath path) {
  switch (path) {
    case SavePath::refuse:
      return cannotOpen(s);
    case SavePath::askFirst:
      s.ed.files.refusedWrite = KnownFile{s.name, s.target.identity(), s.target.folderIdentity()};
      return fail(s, "Not written: " + quoted(s.name) + difference(s));
    case SavePath::createFile:
      return createFile(s);
    case SavePath::replaceByTemporary:
      return replaceByTemporary(s);
    case SavePath::copyBackupThenWriteInPlace:
      return copyBackupThenWriteInPlace(s);
    case SavePath::writeDevice:
    case SavePath::writeInPlace:
      return writeInPlace(s);
  }
  return PathEnd::failed;
}

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.kind != FileKind::none && a.device == b.device && a.inode == b.inode;
}

// The write was refused once over what the name designates now, in this
// folder, and the user gave it again.
bool givenAgain(const Files& files, const std::string& name, const SaveTarget& target) {
  const std::optional<KnownFile>& refused = files.refusedWrite;
  return refused && refused->name == name && refused->identity == target.identity() &&
         refused->folder == target.folderIdentity();
}

// The file at the name is the one read: its text untouched.
bool holdsWhatWasRead(const FileIdentity& read, const FileIdentity& now) {
  return sameFile(read, now) && read.size == now.size && read.modified == now.modified;
}

// A write over something may lose it: the name must designate what it did
// at the read or the last write, in the same folder, or the user must give
// the write again. A name never read nor written that designates nothing
// loses nothing; another name of a known file (a second hard link) is
// that file.
Difference differenceOf(const Files& files, const std::string& name, const SaveTarget& target) {
  const FileIdentity now = target.identity();
  const FileIdentity folder = target.folderIdentity();
  if (givenAgain(files, name, target)) return Difference::none;
  const KnownFile* known = knownFile(files, name);
  if (known == nullptr) {
    if (now.kind == FileKind::none) return Difference::none;
    for (const KnownFile& other : files.knownFiles) {
      if (!other.unread && other.identity == now) return Difference::none;
    }
    return Difference::exists;
  }
  const bool read = files.fileName == name;
  if (now.link && !known->identity.link) return Difference::nowLink;
  // A folder gone takes no file at all: the save fails as it would.
  if (known->folder != folder && folder.kind != FileKind::none) return Difference::folderMoved;
  if (known->unread && now.kind != FileKind::none) return Difference::unread;
  if (now.kind == FileKind::none && !now.link) {
    return read && known->identity.kind != FileKind::none ? Difference::removed : Difference::none;
  }
  if (known->identity == now) return Difference::none;
  return read ? Difference::changed : Difference::exists;
}

void gatherFacts(Save& s) {
  SaveFacts& f = s.facts;
  const FileIdentity identity = s.target.identity();
  f.kind = identity.kind;
  f.link = identity.link;
  f.difference = differenceOf(s.ed.files, s.name, s.target);
  f.givenAgain = givenAgain(s.ed.files, s.name, s.target);
  f.backupOn = s.ed.params[param::backup] != 0;
  if (f.kind == FileKind::none) {
    const KnownFile* known = knownFile(s.ed.files, s.name);
    if (known && !f.link && known->identity.kind == FileKind::regular) {
      const FileIdentity& read = known->identity;
      f.removedRead = FileStatus{FileKind::regular, read.mode, 1, read.owner, read.group};
    }
    return;
  }
  f.writable = s.target.writable();
  f.kernelRefuses = s.target.kernelRefuses();
  const FileStatus status = s.target.status();
  f.links = status.links;
  f.ownerKeepable = s.target.ownerKeepable();
  f.privileged = (status.mode & 06000) != 0 || s.target.carriesCapabilities();
  if (f.kind != FileKind::regular) return;
  f.backupFree = s.target.nameFree(backupName(s.target.ownName()));
  // Only the file as it was read holds the bytes the read could not; the
  // name may hold another file now.
  for (const KnownFile& entry : s.ed.files.lossyFiles) {
    if (!s.ed.platform.sameFile(s.name, entry.name)) continue;
    s.lossyNames.push_back(entry.name);
    f.lossy = f.lossy || holdsWhatWasRead(entry.identity, identity);
  }
}

void forgetLossy(Editor& ed, const std::vector<std::string>& names) {
  std::erase_if(ed.files.lossyFiles, [&](const KnownFile& entry) {
    return std::find(names.begin(), names.end(), entry.name) != names.end();
  });
}

// What the name designates after the save is remembered only when it is
// the file the save wrote (where that is known), or after a failure the
// file it found: a link or file someone put there meanwhile must make the
// next write ask.
bool leftByThisSave(const Save& s, const FileIdentity& now, bool written) {
  const FileIdentity& found = s.target.identity();
  if (now.link != found.link) return false;
  const bool known = s.written.kind != FileKind::none;
  if (written) return !known || sameFile(now, s.written);
  if (now.kind == FileKind::none) return found.kind == FileKind::none;
  return sameFile(now, found) || (known && sameFile(now, s.written));
}

void remember(const Save& s, bool written) {
  Editor& ed = s.ed;
  const std::string& name = s.name;
  Files& files = ed.files;
  files.refusedWrite.reset();
  const FileIdentity identity = ed.platform.identify(name);
  if (!leftByThisSave(s, identity, written)) return;
  const KnownFile now{name, identity, s.target.folderIdentity()};
  bool found = false;
  const FileIdentity& before = s.target.identity();
  for (KnownFile& known : files.knownFiles) {
    if (known.name == name) {
      known = now;
      found = true;
    } else if (before.kind != FileKind::none && known.identity == before) {
      // Another name of the same file changed with it.
      known.identity = ed.platform.identify(known.name);
    }
  }
  if (!found) files.knownFiles.push_back(now);
}

}  // namespace

SaveOutcome saveFile(Editor& ed, const std::string& name, const std::optional<LinePos>& from,
                     const std::optional<LinePos>& to) {
  auto target = ed.platform.openForSave(name);
  if (!target) {
    showError(ed, "Can't open file for writing!");
    return {};
  }
  Save s{ed, *target, name, from, to, {}, {}, {}, {}, {}};
  gatherFacts(s);
  PathEnd end = follow(s, choosePath(s.facts));
  if (end == PathEnd::inPlaceInstead) end = follow(s, inPlacePath(s.facts));
  if (end != PathEnd::written) {
    // What a failed write over the expected file left is its own doing:
    // the next write must not ask as if someone else had changed it.
    const SavePath path = choosePath(s.facts);
    if (path != SavePath::refuse && path != SavePath::askFirst) remember(s, false);
    return s.outcome;
  }
  s.outcome.written = true;
  if (s.backup && s.facts.lossy) s.outcome.kept = target->folderPrefix() + *s.backup;
  // The original read is kept, or it was no longer there.
  if (s.outcome.kept || !s.facts.lossy) forgetLossy(ed, s.lossyNames);
  if (s.backup && !backupStays(s)) {
    target->remove(*s.backup);
    target->flushFolder();
  }
  remember(s, true);
  return s.outcome;
}
