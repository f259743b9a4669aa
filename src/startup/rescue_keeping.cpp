#include "startup/rescue_keeping.h"

#include <algorithm>
#include <cstring>

#include "editor.h"

namespace {

// A rewrite once no key has come for this long, and at least this often
// while keys keep coming.
constexpr int64_t idleMs = 1000;
constexpr int64_t longestMs = 5000;
// After a failed rewrite (a full disk), the next try waits this long.
constexpr int64_t retryMs = 5000;
// How often a rewrite under way is looked at while changes wait for it.
constexpr int64_t reapPollMs = 100;
// Bytes written between two looks for a key, when the editor writes itself.
constexpr size_t bytesBetweenLooks = size_t{64} << 10;

// A file's number is given again once it is removed: its size and
// modification time tell another file that got it.
bool sameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.kind == FileKind::regular && !a.link && b.kind == FileKind::regular && !b.link &&
         a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified == b.modified;
}

// The name still designates a snapshot this session put there.
bool ownFile(const RescueKeeping& k, const FileIdentity& found) {
  return sameFile(found, k.made) || (k.maybeMade && sameFile(found, *k.maybeMade));
}

bool sameFolder(const FileIdentity& a, const FileIdentity& b) {
  return a.kind == FileKind::directory && a.device == b.device && a.inode == b.inode;
}

enum class Put { done, failed, keyCame };

// The buffer's lines as the editor writes a file; with `stopOnKey` the
// write gives up as soon as a key awaits.
Put putLines(Editor& ed, OutputFile& out, bool stopOnKey) {
  size_t sinceLook = 0;
  for (const Line* line = ed.buffer.fileStart.line; line->next != nullptr; line = line->next) {
    const size_t length = std::strlen(line->text);
    if (!out.write(line->text, length) || !out.write("\n", 1)) return Put::failed;
    sinceLook += length + 1;
    if (stopOnKey && sinceLook >= bytesBetweenLooks) {
      sinceLook = 0;
      if (ed.platform.keyWithin(0)) return Put::keyCame;
    }
  }
  return Put::done;
}

// A complete snapshot in the new file `temporary`, flushed to the disk, then
// put in place: over the target's own file while it still designates the
// file opened, or under its free name. Nothing is left behind on failure.
Put putSnapshot(Editor& ed, SaveTarget& target, std::unique_ptr<OutputFile>& file,
                const std::string& temporary, bool replace, bool stopOnKey,
                const std::function<void(const FileIdentity&)>& tell) {
  Put put = putLines(ed, *file, stopOnKey);
  if (put == Put::done && !file->close()) put = Put::failed;
  if (put != Put::done) {
    file.reset();
    target.remove(temporary);
    return put;
  }
  tell(file->identity());
  const StepResult placed =
      replace ? target.replaceWith(temporary) : target.renameNoReplace(temporary, target.ownName());
  if (placed != StepResult::done) {
    target.remove(temporary);
    return Put::failed;
  }
  target.flushFolder();
  return Put::done;
}

// The first name in the folder that nothing has, by the rules the rescue of
// a hang-up follows; none when the folder takes none.
std::unique_ptr<SaveTarget> freeNameIn(Editor& ed, const std::string& folder) {
  for (const std::string& base : {rescueBaseName(ed), processRescueName(ed)}) {
    bool tooLong = false;
    for (int n = 0; n <= lastRescueNumber && !tooLong; ++n) {
      const std::string name = folder + numberedName(base, n);
      tooLong = ed.platform.nameTooLong(name);
      if (tooLong) break;
      auto target = ed.platform.openForSave(name);
      if (!target) return nullptr;
      if (target->nameFree(target->ownName())) return target;
      // Nothing there, and still not free: the folder itself takes nothing.
      const FileIdentity found = target->identity();
      if (found.kind == FileKind::none && !found.link) return nullptr;
    }
    if (!tooLong) return nullptr;
  }
  return nullptr;
}

struct Rewrite {
  std::unique_ptr<SaveTarget> target;
  std::unique_ptr<OutputFile> file;
  std::string temporary;
  bool replace = false;
};

bool makeTemporary(Editor& ed, Rewrite& rewrite) {
  const bool textMode = ed.params[param::returnCr] != 0;
  return rewrite.target &&
         rewrite.target->createTemporary(textMode, NewFile::rescue, {}, rewrite.file,
                                         rewrite.temporary) == StepResult::done;
}

// The session's own file as a target to write over, while the name still
// designates it.
bool overOwnFile(Editor& ed, Rewrite& rewrite) {
  const RescueKeeping& k = ed.keeping;
  if (!k.name) return false;
  rewrite.target = ed.platform.openForSave(*k.name);
  rewrite.replace = true;
  return rewrite.target && ownFile(k, rewrite.target->identity());
}

// Over the session's own file while it is still its own; else under a free
// name beside the file, or in the user's folder.
std::optional<Rewrite> prepareRewrite(Editor& ed) {
  RescueKeeping& k = ed.keeping;
  Rewrite rewrite;
  if (k.name) {
    if (overOwnFile(ed, rewrite)) {
      if (makeTemporary(ed, rewrite)) return rewrite;
      return std::nullopt;
    }
    // Someone else's now: this session leaves it alone.
    k.name.reset();
    k.maybeMade.reset();
  }
  rewrite.replace = false;
  const std::vector<std::string> folders = rescueFolders(ed);
  for (size_t n = 0; n < folders.size(); ++n) {
    rewrite.target = freeNameIn(ed, folders[n]);
    // Beside the file only in the folder it was read from.
    const FileIdentity* read = n == 0 ? readFolder(ed) : nullptr;
    if (read && rewrite.target && !sameFolder(rewrite.target->folderIdentity(), *read)) continue;
    if (makeTemporary(ed, rewrite)) return rewrite;
  }
  return std::nullopt;
}

std::string nameOf(const SaveTarget& target) {
  return target.folderPrefix() + target.ownName();
}

void adopt(RescueKeeping& k, const std::string& name, const FileIdentity& made, uint64_t edits) {
  k.name = name;
  k.made = made;
  k.maybeMade.reset();
  k.savedEdits = edits;
}

// In the editor itself, given up when a key comes, to be written again at
// the next pause.
void rewriteHere(Editor& ed, Rewrite& rewrite) {
  RescueKeeping& k = ed.keeping;
  FileIdentity told;
  const Put put = putSnapshot(ed, *rewrite.target, rewrite.file, rewrite.temporary, rewrite.replace,
                              true, [&](const FileIdentity& id) { told = id; });
  if (put == Put::done) {
    adopt(k, nameOf(*rewrite.target), told, ed.buffer.edits);
  } else if (put == Put::failed) {
    k.retryAt = ed.platform.nowMs() + retryMs;
  }
}

void startRewrite(Editor& ed) {
  RescueKeeping& k = ed.keeping;
  k.pendingSince.reset();
  auto rewrite = prepareRewrite(ed);
  if (!rewrite) {
    k.retryAt = ed.platform.nowMs() + retryMs;
    return;
  }
  Rewrite& r = *rewrite;
  const BackgroundWork work = [&](const std::function<void(const FileIdentity&)>& tell) {
    return putSnapshot(ed, *r.target, r.file, r.temporary, r.replace, false, tell) == Put::done;
  };
  if (!ed.platform.startBackground(work)) {
    rewriteHere(ed, r);
    return;
  }
  // The work has its own copies of the files; the editor's are let go at
  // once. Held on, the old snapshot's would be the last hold on it once the
  // work has renamed over it, and the editor would pay to free its blocks.
  r.file.reset();
  k.running = true;
  k.runningEdits = ed.buffer.edits;
  k.runningName = nameOf(*r.target);
}

// What a rewrite that ended, or was stopped, leaves the session with.
void rewriteEnded(Editor& ed, bool succeeded, const std::optional<FileIdentity>& told) {
  RescueKeeping& k = ed.keeping;
  k.running = false;
  if (succeeded && told) {
    adopt(k, k.runningName, *told, k.runningEdits);
  } else {
    if (told) {
      // Stopped after it told: the name may hold the new snapshot.
      if (!k.name) k.name = k.runningName;
      k.maybeMade = told;
    }
    k.retryAt = ed.platform.nowMs() + retryMs;
  }
}

void reapRewrite(Editor& ed) {
  std::optional<FileIdentity> told;
  const std::optional<bool> ended = ed.platform.backgroundEnded(told);
  if (ended) rewriteEnded(ed, *ended, told);
}

void stopRewrite(Editor& ed) {
  if (!ed.keeping.running) return;
  std::optional<FileIdentity> told;
  const bool succeeded = ed.platform.stopBackground(told);
  rewriteEnded(ed, succeeded, told);
}

// The moment the next rewrite is due; none when the file holds the buffer.
std::optional<int64_t> rewriteDue(Editor& ed, int64_t now) {
  RescueKeeping& k = ed.keeping;
  const uint64_t covered = k.running ? k.runningEdits : k.savedEdits;
  if (ed.buffer.edits == covered) {
    k.pendingSince.reset();
    return std::nullopt;
  }
  if (!k.pendingSince) k.pendingSince = now;
  const int64_t since = *k.pendingSince;
  int64_t due = std::min(std::max(k.lastKeyAt, since) + idleMs, since + longestMs);
  due = std::max(due, k.retryAt);
  // One rewrite at a time: the next waits for this one's end.
  if (k.running) due = std::max(due, now + reapPollMs);
  return due;
}

}  // namespace

void keepRescueWhileWaiting(Editor& ed) {
  RescueKeeping& k = ed.keeping;
  for (;;) {
    if (k.running) reapRewrite(ed);
    if (!ed.buffer.changed) {
      if (k.name || k.running) dropRescueFile(ed);
      k.savedEdits = ed.buffer.edits;
      return;
    }
    const int64_t now = ed.platform.nowMs();
    const std::optional<int64_t> due = rewriteDue(ed, now);
    if (!due) return;
    if (now >= *due) {
      startRewrite(ed);
      continue;
    }
    if (ed.platform.keyWithin(*due - now)) return;
  }
}

void keyTaken(Editor& ed) {
  ed.keeping.lastKeyAt = ed.platform.nowMs();
}

void dropRescueFile(Editor& ed) {
  RescueKeeping& k = ed.keeping;
  stopRewrite(ed);
  Rewrite own;
  if (overOwnFile(ed, own) && own.target->removeOwn()) own.target->flushFolder();
  k.name.reset();
  k.maybeMade.reset();
  k.pendingSince.reset();
  k.savedEdits = ed.buffer.edits;
}

std::optional<std::string> rescueOverOwnFile(Editor& ed) {
  RescueKeeping& k = ed.keeping;
  stopRewrite(ed);
  Rewrite rewrite;
  if (!overOwnFile(ed, rewrite) || !makeTemporary(ed, rewrite)) return std::nullopt;
  FileIdentity told;
  if (putSnapshot(ed, *rewrite.target, rewrite.file, rewrite.temporary, true, false,
                  [&](const FileIdentity& id) { told = id; }) != Put::done) {
    return std::nullopt;
  }
  adopt(k, *k.name, told, ed.buffer.edits);
  return k.name;
}

const char* keptRescueFile(const Editor& ed, FileIdentity& made) {
  const RescueKeeping& k = ed.keeping;
  if (!k.name) return nullptr;
  made = k.made;
  return k.name->c_str();
}
