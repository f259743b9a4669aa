// Any bytes in a file: the reader must neither crash nor lose what can be
// shown. The file goes through the real POSIX file layer; the buffer read
// from it is checked link by link against a plain model of the reading
// format, with the lossy note and the line ends it implies, and the first
// screen is drawn from it. The same bytes are then read again in pieces.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "command/line_reader.h"
#include "editor.h"
#include "platform/posix/posix_platform.h"

namespace {

struct Ended {};

// The POSIX files, with the keyboard, the screen and the exit kept away.
class FilePlatform : public PosixPlatform {
 public:
  int readKey() override { return -1; }
  void writeOutput(const char*, size_t) override {}
  void writeError(const std::string&) override {}
  std::optional<std::string> getEnv(const char*) override { return std::nullopt; }
  int runCommand(const std::string&) override { return -1; }
  [[noreturn]] void exitProgram(int) override { throw Ended{}; }
};

// The reading format, byte by byte: the lines a file gives, whether writing
// them back would lose bytes, and whether the first line ends in CR LF.
struct Expected {
  std::vector<std::string> lines;
  bool lossy = false;
  bool firstLineCrLf = false;
};

// The model is the judge, not a place to find new paths: kept out of the
// coverage and written byte by byte into one buffer, it stays quick on
// inputs of megabytes.
__attribute__((no_sanitize("coverage"))) Expected byTheFormat(const uint8_t* data, size_t size) {
  Expected e;
  size_t end = 0;
  while (end < size && data[end] != 26) ++end;
  e.lossy = end + 1 < size;
  std::vector<char> current(end + 1);
  size_t length = 0;
  int firstEnd = 0;  // 1 LF, 2 CR LF
  for (size_t i = 0; i < end; ++i) {
    int c = data[i];
    if (c == '\r') {
      if (i + 1 == end || data[i + 1] != '\n') e.lossy = true;
      continue;
    }
    if (c >= 128 || c == 0) e.lossy = true;
    const bool top = c >= 128;
    c &= 0x7f;
    if (c == 0) continue;
    if (c == '\n') {
      const int type = !top && i > 0 && data[i - 1] == '\r' ? 2 : 1;
      if (firstEnd == 0) firstEnd = type;
      if (type != firstEnd) e.lossy = true;
      e.lines.emplace_back(current.data(), length);
      length = 0;
      continue;
    }
    current[length++] = static_cast<char>(c);
  }
  if (length > 0) e.lines.emplace_back(current.data(), length);
  e.firstLineCrLf = firstEnd == 2;
  return e;
}

// The same bytes from a pipe: pieces of a size the input chooses, no size
// known beforehand, or a size that is wrong (the file changed while read).
class PieceFile : public InputFile {
 public:
  PieceFile(const uint8_t* data, size_t size, size_t piece, int64_t claimed)
      : data_(data), size_(size), piece_(piece), claimed_(claimed) {}
  long read(char* buffer, size_t n) override {
    size_t take = std::min({n, piece_, size_ - at_});
    std::memcpy(buffer, data_ + at_, take);
    at_ += take;
    return static_cast<long>(take);
  }
  int64_t expectedSize() const override { return claimed_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t piece_;
  int64_t claimed_;
  size_t at_ = 0;
};

void fail(const char* what) {
  std::fprintf(stderr, "buffer inconsistent: %s\n", what);
  std::abort();
}

std::vector<std::string> checkedLines(const Editor& ed, bool atStart) {
  const TextBuffer& b = ed.buffer;
  if (b.fileStart.line == nullptr || b.fileStart.line->prev != nullptr) fail("first line");
  if (b.fileEnd.line == nullptr || b.fileEnd.line->next != nullptr) fail("end sentinel");
  std::vector<std::string> lines;
  bool first = true;
  uint32_t key = 0;
  for (const Line* line = b.fileStart.line; line != b.fileEnd.line; line = line->next) {
    if (line->next == nullptr || line->next->prev != line) fail("links");
    if (!first && line->key <= key) fail("keys not increasing");
    if (line->text == nullptr || std::strlen(line->text) >= static_cast<size_t>(line->size)) {
      fail("text longer than its block");
    }
    key = line->key;
    first = false;
    lines.emplace_back(line->text);
  }
  if (b.fileEnd.line->key <= key) fail("sentinel key");
  if (atStart && (b.cursor.line != b.fileStart.line || b.screenTop.line != b.fileStart.line)) {
    fail("cursor and window not at the start");
  }
  return lines;
}

const std::string& fileName() {
  static const std::string name = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kavrin-reader-fuzz-XXXXXX").string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) fail("no temporary file");
    ::close(fd);
    std::atexit([] { ::unlink(fileName().c_str()); });
    return pattern;
  }();
  return name;
}

// Read again after an empty line, the first byte choosing how the bytes come.
void piecewise(Editor& ed, const uint8_t* data, size_t size, Expected want) {
  const size_t piece = size > 0 ? data[0] % 67 + 1 : 1;
  const int64_t claims[] = {-1, static_cast<int64_t>(size / 2), static_cast<int64_t>(size * 2)};
  PieceFile file(data, size, piece, claims[size > 0 ? data[0] % 3 : 0]);
  freeBuffer(ed);
  initBuffer(ed);
  ReadOutcome read = readLines(ed, file, ed.buffer.fileStart.line, keyStep);
  if (!read.keysFit) renumberLines(ed);
  want.lines.insert(want.lines.begin(), "");
  if (checkedLines(ed, false) != want.lines) fail("lines read in pieces differ from the file");
  if (read.lossy != want.lossy) fail("lossy read in pieces not noted");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(fileName().c_str(), "wb");
  if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
    fail("cannot write the temporary file");
  }
  FilePlatform platform;
  Editor ed(platform, fullProfile);
  try {
    termInit(ed);
    allocScreenImages(ed);
    initBuffer(ed);
    clearScreen(ed);
    if (readFile(ed, fileName(), ed.buffer.fileStart, false) != 0) fail("file not read");
    const Expected want = byTheFormat(data, size);
    // A file without lines leaves the buffer its one empty line.
    std::vector<std::string> shown = want.lines;
    if (shown.empty()) shown.push_back("");
    if (checkedLines(ed, true) != shown) fail("lines differ from the file");
    if (ed.files.lossyFiles.empty() == want.lossy) fail("lossy read not noted as such");
    if ((ed.params[param::returnCr] != 0) != want.firstLineCrLf) fail("line ends not followed");
    updateScreen(ed);
    piecewise(ed, data, size, want);
  } catch (const Ended&) {
    fail("the editor ended");
  }
  return 0;
}
