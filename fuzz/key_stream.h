// Runs the editor on a stream of arbitrary keys, on a platform of its own
// whose files live in memory, and checks the buffer after every key. Used by
// the key fuzz target and by the seeded key test.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>

#include "editor.h"

namespace keystream {

// Thrown by exitProgram to get control back when the editor ends.
struct Ended {};

class MemoryInput : public InputFile {
 public:
  explicit MemoryInput(std::string text) : text_(std::move(text)) {}
  long read(char* buffer, size_t n) override {
    n = std::min(n, text_.size() - at_);
    std::memcpy(buffer, text_.data() + at_, n);
    at_ += n;
    return static_cast<long>(n);
  }

 private:
  std::string text_;
  size_t at_ = 0;
};

class MemoryOutput : public OutputFile {
 public:
  explicit MemoryOutput(std::string& target) : target_(target) { target_.clear(); }
  bool write(const char* data, size_t n) override {
    target_.append(data, n);
    return true;
  }
  bool close() override { return true; }

 private:
  std::string& target_;
};

class KeyPlatform : public Platform {
 public:
  KeyPlatform(const uint8_t* keys, size_t n) : keys_(keys), end_(keys + n) {}
  std::map<std::string, std::string> files;

  // A count is cut to four digits: a count of millions on a failing step
  // rings millions of bells, which would only slow the search down.
  int readKey() override {
    for (; keys_ != end_; ++keys_) {
      const bool digit = *keys_ >= '0' && *keys_ <= '9';
      digitRun_ = digit ? digitRun_ + 1 : 0;
      if (digitRun_ <= 4) return *keys_++;
    }
    return -1;
  }
  void writeOutput(const char*, size_t) override {}
  void writeError(const std::string&) override {}
  std::optional<std::string> getEnv(const char*) override { return std::nullopt; }
  void sleepSeconds(int) override {}
  int runCommand(const std::string&) override { return -1; }
  [[noreturn]] void exitProgram(int) override { throw Ended{}; }

  std::unique_ptr<InputFile> openRead(const std::string& name, bool) override {
    auto it = files.find(name);
    if (it == files.end()) return nullptr;
    return std::make_unique<MemoryInput>(it->second);
  }
  FileIdentity identify(const std::string& name) override {
    FileIdentity id;
    if (files.count(name) != 0) id.kind = FileKind::regular;
    return id;
  }
  std::unique_ptr<SaveTarget> openForSave(const std::string& name) override;
  bool removeFile(const std::string& name) override { return files.erase(name) != 0; }
  std::optional<FileStatus> fileStatus(const std::string& name) override {
    if (files.count(name) == 0) return std::nullopt;
    return FileStatus{};
  }
  bool sameFile(const std::string& a, const std::string& b) override { return a == b; }

 private:
  const uint8_t* keys_;
  const uint8_t* end_;
  int digitRun_ = 0;
};

// Saves in memory: names in one folder, no write ever fails.
class MemorySaveTarget : public SaveTarget {
 public:
  MemorySaveTarget(std::map<std::string, std::string>& files, std::string name)
      : files_(files), name_(std::move(name)) {}
  FileIdentity identity() const override {
    FileIdentity id;
    if (files_.count(name_) != 0) id.kind = FileKind::regular;
    return id;
  }
  FileStatus status() const override { return FileStatus{}; }
  bool writable() const override { return true; }
  bool ownerKeepable() const override { return true; }
  bool kernelRefuses() const override { return false; }
  bool carriesCapabilities() const override { return false; }
  std::string ownName() const override { return name_; }
  std::string folderPrefix() const override { return ""; }
  FileIdentity folderIdentity() const override { return {}; }
  std::string folderPath() const override { return ""; }
  std::string filePath() const override { return name_; }
  bool nameFree(const std::string& name) override { return files_.count(name) == 0; }
  StepResult createTemporary(bool, NewFile, const FileStatus&, std::unique_ptr<OutputFile>& file,
                             std::string& name) override {
    name = name_ + ".new";
    file = std::make_unique<MemoryOutput>(files_[name]);
    return StepResult::done;
  }
  StepResult copyTo(const std::string& name) override { return linkTo(name); }
  StepResult linkTo(const std::string& name) override {
    if (files_.count(name) != 0) return StepResult::taken;
    files_[name] = files_[name_];
    return StepResult::done;
  }
  StepResult renameNoReplace(const std::string& from, const std::string& to) override {
    if (files_.count(to) != 0) return StepResult::taken;
    return replace(from, to);
  }
  StepResult replaceWith(const std::string& from) override { return replace(from, name_); }
  bool remove(const std::string& name) override { return files_.erase(name) != 0; }
  bool removeOwn() override { return files_.erase(name_) != 0; }
  bool flushFolder() override { return true; }
  StepResult openInPlace(bool, int64_t, std::unique_ptr<OutputFile>& file) override {
    file = std::make_unique<MemoryOutput>(files_[name_]);
    return StepResult::done;
  }

 private:
  StepResult replace(const std::string& from, const std::string& to) {
    files_[to] = files_[from];
    files_.erase(from);
    return StepResult::done;
  }

  std::map<std::string, std::string>& files_;
  std::string name_;
};

inline std::unique_ptr<SaveTarget> KeyPlatform::openForSave(const std::string& name) {
  return std::make_unique<MemorySaveTarget>(files, name);
}

// What is wrong with the buffer, or empty when it is sound: links both ways,
// keys strictly increasing up to the sentinel's, sizes above lengths, the
// cursor and the window's top on text lines, marks on lines of the buffer.
inline std::string bufferFault(const Editor& ed) {
  const TextBuffer& b = ed.buffer;
  const Line* l = b.fileStart.line;
  if (l == nullptr || l->prev != nullptr) return "the first line has a previous line";
  if (l == b.fileEnd.line) return "no text line";
  std::unordered_set<const Line*> present;
  for (; l->next != nullptr; l = l->next) {
    if (l->next->prev != l) return "a next line does not link back";
    if (l->key >= l->next->key) return "keys do not increase";
    if (static_cast<int32_t>(std::strlen(l->text)) >= l->size) return "text overruns its size";
    present.insert(l);
  }
  if (l != b.fileEnd.line || l->key != sentinelKey || l->text[0] != '\0') return "bad end sentinel";
  if (present.count(b.cursor.line) == 0) return "cursor not on a text line";
  if (b.cursor.index < 0 || b.cursor.index > lineLength(b.cursor.line)) {
    return "cursor beyond its line";
  }
  if (present.count(b.screenTop.line) == 0) return "window top not on a text line";
  for (const Mark& m : ed.marks.markTable) {
    if (m.name != 0 && present.count(m.pos.line) == 0) return "mark on a deleted line";
  }
  if (ed.marks.previousContextValid && present.count(ed.marks.previousContext.line) == 0) {
    return "previous context on a deleted line";
  }
  return "";
}

// The first byte picks the profile and the starting text; the rest are keys.
// Returns the first fault found, or empty.
inline std::string runKeys(const uint8_t* data, size_t size) {
  if (size == 0) return "";
  KeyPlatform platform(data + 1, size - 1);
  platform.files["f.txt"] =
      (data[0] & 2) != 0
          ? "{\n  alpha beta.gamma (delta [eps] )\n\n\tfoo_bar  baz;\n}\n\n{\nlast line\n"
          : "";
  Editor ed(platform, (data[0] & 1) != 0 ? plainProfile : fullProfile);
  termInit(ed);
  allocScreenImages(ed);
  initBuffer(ed);
  clearScreen(ed);
  if ((data[0] & 2) != 0) readFile(ed, "f.txt", ed.buffer.fileStart, false);
  updateScreen(ed);
  try {
    // The check walks every line: after every key at first, then now and
    // then, so that a stream of puts growing the buffer stays quick.
    for (long turn = 0;; ++turn) {
      editTurn(ed);
      if (turn >= 500 && turn % 16 != 0) continue;
      std::string fault = bufferFault(ed);
      if (!fault.empty()) return fault;
    }
  } catch (const Ended&) {
  }
  return bufferFault(ed);
}

}  // namespace keystream
