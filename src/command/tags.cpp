#include "command/tags.h"

#include <cstring>
#include <memory>

#include "editor.h"

namespace {

// A tags line is read into 512 bytes: a longer line comes back in pieces.
constexpr size_t tagsLineLimit = 511;
constexpr size_t readChunk = 4096;

// Lines of the tags file, each with its line feed when it has one.
class TagsReader {
 public:
  explicit TagsReader(std::unique_ptr<InputFile> file) : file_(std::move(file)) {}

  // False at the end of the file; a read error ends it too.
  bool nextLine(std::string& line) {
    line.clear();
    while (line.size() < tagsLineLimit) {
      if (next_ == end_ && !refill()) break;
      char c = chunk_[next_++];
      line += c;
      if (c == '\n') break;
    }
    return !line.empty();
  }

 private:
  bool refill() {
    long n = file_->read(chunk_, sizeof chunk_);
    next_ = 0;
    end_ = n > 0 ? static_cast<size_t>(n) : 0;
    return end_ > 0;
  }

  std::unique_ptr<InputFile> file_;
  char chunk_[readChunk];
  size_t next_ = 0;
  size_t end_ = 0;
};

struct TagEntry {
  std::string name;
  std::string fileName;
  std::string locator;
};

// None when the line lacks one of its two tabs.
std::optional<TagEntry> splitEntry(const std::string& line) {
  size_t nameEnd = line.find('\t');
  if (nameEnd == std::string::npos) return std::nullopt;
  size_t fileEnd = line.find('\t', nameEnd + 1);
  if (fileEnd == std::string::npos) return std::nullopt;
  return TagEntry{line.substr(0, nameEnd), line.substr(nameEnd + 1, fileEnd - nameEnd - 1),
                  line.substr(fileEnd + 1)};
}

bool allDigits(const std::string& text, size_t from) {
  if (from >= text.size()) return false;
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// The locator is typed into the editor, so a tags file could otherwise run
// any command (write over a file, start a shell). Only the forms that place
// the cursor are taken: a search line that no key of it can end or abandon
// early, a line number, or a colon address.
bool safeLocator(std::string locator) {
  if (!locator.empty() && locator.back() == '\n') locator.pop_back();
  if (locator.empty()) return false;
  if (locator[0] == '/' || locator[0] == '?') {
    for (char c : locator) {
      if (c == '\n' || c == '\r' || c == '\b' || c == '\xff') return false;
    }
    return true;
  }
  return allDigits(locator, locator[0] == ':' ? 1 : 0);
}

// A bare line number names a line: typed as it stands it would be a count
// that moves down from wherever the cursor is.
std::string typedLocator(const std::string& locator) {
  std::string bare = locator;
  if (!bare.empty() && bare.back() == '\n') bare.pop_back();
  return allDigits(bare, 0) ? ":" + bare + "\n" : locator;
}

}  // namespace

void doTag(Editor& ed, const std::optional<std::string>& tag, bool force) {
  std::unique_ptr<InputFile> file = ed.platform.openRead("tags", true);
  if (!file) {
    showError(ed, "Can't open tags file");
    return;
  }
  TagsReader reader(std::move(file));
  for (std::string line; reader.nextLine(line);) {
    std::optional<TagEntry> entry = splitEntry(line);
    if (!entry) {
      showError(ed, "Format error in tags file");
      return;
    }
    if (!tag || entry->name != *tag) continue;
    if (!safeLocator(entry->locator)) {
      showError(ed, "Format error in tags file");
      return;
    }
    // A refused file leaves a later line for the same tag its chance.
    if (editFile(ed, entry->fileName, force)) {
      stuffInput(ed, typedLocator(entry->locator));
      stuffInput(ed, "\x07");
      return;
    }
  }
  showError(ed, "tag not found");
}
