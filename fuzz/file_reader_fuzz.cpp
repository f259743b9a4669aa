// Any bytes in a file: the reader must neither crash nor lose what can be
// shown. The file goes through the real POSIX file layer; the buffer read
// from it is checked link by link against a plain model of the reading
// format, and the first screen is drawn from it.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "editor.h"
#include "platform/posix_platform.h"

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

// The reading format, byte by byte: the lines a file gives.
std::vector<std::string> expectedLines(const uint8_t* data, size_t size) {
  std::vector<std::string> lines;
  std::string current;
  for (size_t i = 0; i < size && data[i] != 26; ++i) {
    int c = data[i];
    if (c == '\r') continue;
    c &= 0x7f;
    if (c == 0) continue;
    if (c == '\n') {
      lines.push_back(current);
      current.clear();
      continue;
    }
    current += static_cast<char>(c);
  }
  if (!current.empty()) lines.push_back(current);
  if (lines.empty()) lines.push_back("");
  return lines;
}

void fail(const char* what) {
  std::fprintf(stderr, "buffer inconsistent: %s\n", what);
  std::abort();
}

std::vector<std::string> checkedLines(const Editor& ed) {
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
  if (b.cursor.line != b.fileStart.line || b.screenTop.line != b.fileStart.line) {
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
    if (checkedLines(ed) != expectedLines(data, size)) fail("lines differ from the file");
    updateScreen(ed);
  } catch (const Ended&) {
    fail("the editor ended");
  }
  return 0;
}
