#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "command/files.h"
#include "command/line_reader.h"
#include "support/editor_fixture.h"

namespace {

std::vector<std::string> lossyNames(const Editor& ed) {
  std::vector<std::string> names;
  for (const KnownFile& f : ed.files.lossyFiles) names.push_back(f.name);
  return names;
}

// What the reading format makes of some bytes, one byte at a time.
struct Expected {
  std::vector<std::string> lines;
  // Bytes before the first Ctrl-Z, without CRs; line feeds and dropped NULs count.
  int64_t characters = 0;
  int64_t unprintable = 0;
  bool lossy = false;
  // Stays false when the text has no line end at all.
  bool firstLineCrLf = false;
};

// The order of the tests matters: CR is looked for in the raw byte, before the top bit is taken
// off, so byte 141 becomes character 13 inside the line, while byte 138 becomes 10 and ends the
// line.
Expected byTheFormat(const std::string& bytes) {
  Expected e;
  size_t end = bytes.find('\x1a');
  if (end == std::string::npos) end = bytes.size();
  // A Ctrl-Z as the very last byte loses nothing. For "a\n\x1a", end is 2 and the size 3, so 3 < 3
  // is false; one more byte after it makes the read lossy.
  if (end + 1 < bytes.size()) e.lossy = true;
  std::string current;
  int firstEnd = 0;  // 1 LF, 2 CR LF
  for (size_t i = 0; i < end; ++i) {
    int c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r') {
      // The CR is dropped either way, but only one directly before a line feed can be put back. A
      // line feed beyond the Ctrl-Z can't count, hence the test against end.
      if (i + 1 == end || bytes[i + 1] != '\n') e.lossy = true;
      continue;
    }
    ++e.characters;
    const bool top = c >= 128;
    if (top) {
      c -= 128;
      ++e.unprintable;
      e.lossy = true;
    }
    if (c == 0) {
      // Byte 128 also becomes 0 here, but was already counted when its top bit was removed.
      if (!top) ++e.unprintable;
      e.lossy = true;
    } else if (c == '\n') {
      // Looks at the raw bytes, since the CR itself was skipped. A line feed made from byte 138
      // counts as a plain LF even after a CR.
      const int type = !top && i > 0 && bytes[i - 1] == '\r' ? 2 : 1;
      if (firstEnd == 0) firstEnd = type;
      // One buffer has one kind of line end to write back, so mixing the two kinds is a loss.
      if (type != firstEnd) e.lossy = true;
      e.lines.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(c);
    }
  }
  // Text after the last line end is a line of its own; nothing there, or only dropped NULs, adds
  // none.
  if (!current.empty()) e.lines.push_back(current);
  e.firstLineCrLf = firstEnd == 2;
  return e;
}

// Bytes handed out in pieces, under a size that may be wrong (the file grew
// or shrank since it was opened), with a read error after some of them.
class ScriptedFile : public InputFile {
 public:
  ScriptedFile(std::string bytes, size_t piece, int64_t claimed, size_t failAt = std::string::npos)
      : bytes_(std::move(bytes)), piece_(piece), claimed_(claimed), failAt_(failAt) {}

  long read(char* buffer, size_t n) override {
    // Must come before the subtraction below, which relies on at_ being less than failAt_. With
    // the default failAt this never holds, and the end of the bytes gives 0.
    if (at_ >= failAt_) return -1;
    // Stops short of failAt_, so the bytes before the error are delivered first and the next call
    // fails.
    size_t take = std::min({n, piece_, bytes_.size() - at_, failAt_ - at_});
    std::copy_n(bytes_.data() + at_, take, buffer);
    at_ += take;
    return static_cast<long>(take);
  }
  int64_t expectedSize() const override { return claimed_; }

 private:
  std::string bytes_;
  size_t piece_;
  int64_t claimed_;
  size_t failAt_;
  size_t at_ = 0;
};

struct Delivery {
  const char* name;
  size_t piece;
  // The size the file claims, from its true size; -1 for none.
  int64_t (*claimed)(int64_t size);
};

const Delivery deliveries[] = {
    {"whole", 1 << 30, [](int64_t size) { return size; }},
    {"small-pieces", 7, [](int64_t) { return int64_t{-1}; }},
    {"odd-pieces", 4093, [](int64_t) { return int64_t{-1}; }},
    // A piece ends with a block: a Ctrl-Z last in it has its followers unread.
    {"block-pieces", 64, [](int64_t) { return int64_t{-1}; }},
    {"grew", 65521, [](int64_t size) { return size / 3; }},
    {"shrank", 65521, [](int64_t size) { return size * 2 + 1; }},
};

class FileReaderTest : public EditorFixture {
 protected:
  // Reads into a buffer of one empty line, which stays first.
  ReadOutcome read(InputFile& file) {
    setLines({""});
    return readLines(ed, file, ed.buffer.fileStart.line, keyStep);
  }

  void expectRead(const std::string& bytes, const Expected& want, const Delivery& d,
                  const std::string& what) {
    ScriptedFile file(bytes, d.piece, d.claimed(static_cast<int64_t>(bytes.size())));
    const ReadOutcome got = read(file);
    std::vector<std::string> wantLines = {""};
    wantLines.insert(wantLines.end(), want.lines.begin(), want.lines.end());
    const std::string where = what + ", " + d.name;
    EXPECT_TRUE(lines() == wantLines) << where;
    EXPECT_EQ(got.lines, static_cast<int32_t>(want.lines.size())) << where;
    EXPECT_EQ(got.characters, want.characters) << where;
    EXPECT_EQ(got.unprintable, want.unprintable) << where;
    EXPECT_EQ(got.lossy, want.lossy) << where;
    EXPECT_EQ(got.firstLineCrLf, want.firstLineCrLf) << where;
    EXPECT_FALSE(got.readFailed || got.outOfMemory) << where;
    // Keys must rise strictly along the whole list, the line that was there before the read
    // included.
    for (Line* l = ed.buffer.fileStart.line; l->next != nullptr; l = l->next) {
      ASSERT_LT(l->key, l->next->key) << where;
    }
  }
};

// Writing the unchanged buffer back gives the file's bytes exactly when the
// read was not lossy; a block edge inside a CR LF must not change that.
TEST_F(FileReaderTest, LossyReads) {
  struct Case {
    const char* name;
    // Holds its own length, so the bytes after a NUL are part of the case.
    std::string bytes;
    bool lossy;
  } cases[] = {
      {"lf", "a\nb\n", false},
      {"cr-lf", "a\r\nb\r\n", false},
      {"empty-cr-lf-lines", "\r\n\r\n", false},
      {"no-line-end-after-lf", "a\nb", false},
      {"no-line-end-after-cr-lf", "a\r\nb", false},
      {"empty", "", false},
      {"ctrl-z-last", "a\n\x1a", false},
      {"top-bit", "\xc1\n", true},
      {"byte-138", "a\x8a", true},
      {"nul", std::string("a\0b\n", 4), true},
      {"ctrl-z-then-bytes", "a\n\x1a\n", true},
      {"cr-inside", "a\rb\n", true},
      {"cr-last", "a\r", true},
      {"cr-before-ctrl-z", "a\r\x1a", true},
      {"two-crs", "a\r\r\n", true},
      {"cr-lf-then-lf", "a\r\nb\n", true},
      {"lf-then-cr-lf", "a\nb\r\n", true},
      {"empty-lf-then-cr-lf", "\n\r\n", true},
  };
  for (const Case& c : cases) {
    // Shifted so that the CR of a CR LF falls on the last byte of a block.
    for (size_t pad : {0, 61, 62, 63, 64}) {
      const std::string bytes = std::string(pad, 'x') + c.bytes;
      const Expected want = byTheFormat(bytes);
      // Tests the model against the table written by hand, so that a mistake in byTheFormat can't
      // pass by matching the same mistake in the reader.
      EXPECT_EQ(want.lossy, c.lossy) << c.name;
      for (const Delivery& d : deliveries) {
        expectRead(bytes, want, d, std::string(c.name) + " after " + std::to_string(pad));
      }
    }
  }
}

// The unit must not be empty, or the loop never ends. The last copy is cut to fit: 20 bytes of a
// 13-byte unit end after 7 bytes of the second.
std::string repeated(const std::string& unit, size_t bytes) {
  std::string s;
  while (s.size() < bytes) s += unit;
  s.resize(bytes);
  return s;
}

// Noise with line feeds, CRs and every other byte, the same on every run.
std::string noise(size_t bytes) {
  std::string s(bytes, '\0');
  uint32_t state = 12345;
  for (char& c : s) {
    state = state * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so the upper half is used.
    const uint32_t r = state >> 16;
    // Byte 26 becomes 'z', because a Ctrl-Z would end the text there and leave the rest untested.
    c = r % 5 == 0 ? '\n' : r % 7 == 0 ? '\r' : static_cast<char>(r % 256 == 26 ? 'z' : r);
  }
  return s;
}

TEST_F(FileReaderTest, BadInputIsReadByTheSameRules) {
  // Past the first chunk of a file of unknown size.
  const size_t size = (1 << 20) + 4099;
  std::string high;
  // Runs through 128 to 255 again and again, so each round holds one byte read as NUL and one read
  // as a line end.
  for (size_t i = 0; i < size; ++i) high += static_cast<char>(128 + i % 128);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"all-cr", std::string(size, '\r')},
      {"all-nul", std::string(size, '\0')},
      {"ctrl-z-after-the-first-byte", "a" + std::string(size, '\x1a')},
      {"all-top-bit", high},
      {"mixed-lines-over-chunks", repeated("short\nA rather longer line\r\n\n", size)},
      {"noise", noise(size)},
  };
  for (const auto& c : cases) {
    const Expected want = byTheFormat(c.bytes);
    for (const Delivery& d : deliveries) expectRead(c.bytes, want, d, c.name);
  }
}

TEST_F(FileReaderTest, AHugeLineIsReadWhole) {
  const std::string line = repeated("0123456789abcdef", 100 << 20);
  // Only the deliveries with large pieces: at 7 bytes a piece, 100 MB would take about 15 million
  // reads.
  for (const Delivery& d : {deliveries[0], deliveries[3]}) {
    ScriptedFile file(line + "\nend", d.piece, d.claimed(static_cast<int64_t>(line.size() + 4)));
    const ReadOutcome got = read(file);
    EXPECT_EQ(got.lines, 2) << d.name;
    EXPECT_EQ(got.characters, static_cast<int64_t>(line.size() + 4)) << d.name;
    ASSERT_TRUE(std::string_view(this->line(2)->text) == line) << d.name;
    EXPECT_STREQ(this->line(3)->text, "end") << d.name;
  }
}

TEST_F(FileReaderTest, AReadErrorPartWayKeepsWhatCameBefore) {
  const std::string bytes = repeated("line of text\n", 3 << 20);
  // An error at once, inside the first piece, and after many pieces. At 70, five lines of 13 bytes
  // are whole and the 5 bytes left over are kept as a sixth.
  for (size_t failAt : {size_t{0}, size_t{70}, size_t{(2 << 20) + 5}}) {
    ScriptedFile file(bytes, 4096, -1, failAt);
    const ReadOutcome got = read(file);
    const Expected want = byTheFormat(bytes.substr(0, failAt));
    EXPECT_TRUE(got.readFailed) << failAt;
    EXPECT_EQ(got.lines, static_cast<int32_t>(want.lines.size())) << failAt;
    EXPECT_EQ(got.characters, want.characters) << failAt;
    // With nothing read, the last line is the empty one the buffer started with.
    EXPECT_EQ(lines().back(), want.lines.empty() ? "" : want.lines.back()) << failAt;
  }
}

// Positions are 32-bit: a line as long as the limit or longer ends the read
// there, with the lines before it kept. Shown on a small limit, by what the
// line keeps, not by its bytes in the file.
TEST_F(FileReaderTest, ALineTooLongEndsTheRead) {
  const int64_t limit = 5000;
  const std::string fits(limit - 1, 'a');
  const std::string tooLong(limit, 'a');
  const struct {
    const char* name;
    std::string bytes;
    bool refused;
    std::vector<std::string> kept;
  } cases[] = {
      {"one-byte-short", "x\n" + fits + "\ny\n", false, {"x", fits, "y"}},
      {"one-byte-short-cr-lf", "x\r\n" + fits + "\r\ny\r\n", false, {"x", fits, "y"}},
      {"one-byte-short-without-line-end", "x\n" + fits, false, {"x", fits}},
      {"dropped-nuls-do-not-count",
       "x\n" + fits + std::string(limit, '\0') + "\n",
       false,
       {"x", fits}},
      {"at-the-limit", "x\n" + tooLong + "\ny\n", true, {"x"}},
      {"at-the-limit-cr-lf", "x\r\n" + tooLong + "\r\ny\r\n", true, {"x"}},
      {"at-the-limit-without-line-end", "x\n" + tooLong, true, {"x"}},
      {"at-the-limit-with-a-top-bit-byte", "x\n\xe1" + fits + "\ny\n", true, {"x"}},
      {"far-past-the-limit", "x\n" + repeated("b", 3 << 20) + "\ny\n", true, {"x"}},
  };
  for (const auto& c : cases) {
    for (const Delivery& d : deliveries) {
      ScriptedFile file(c.bytes, d.piece, d.claimed(static_cast<int64_t>(c.bytes.size())));
      setLines({""});
      ed.buffer.longestLine = static_cast<int32_t>(limit - 1);
      const ReadOutcome got = readLines(ed, file, ed.buffer.fileStart.line, keyStep);
      std::vector<std::string> want = {""};
      want.insert(want.end(), c.kept.begin(), c.kept.end());
      const std::string where = std::string(c.name) + ", " + d.name;
      EXPECT_EQ(got.lineTooLong, c.refused) << where;
      EXPECT_EQ(got.lines, static_cast<int32_t>(c.kept.size())) << where;
      EXPECT_TRUE(lines() == want) << where;
    }
  }
}

// A file that never ends (a device of zeros): a signal that ends the
// program stops the read between pieces.
class EndlessFile : public InputFile {
 public:
  explicit EndlessFile(TestPlatform& platform) : platform_(platform) {}
  long read(char* buffer, size_t n) override {
    if (++reads == 2) platform_.signalCame(SIGTERM);
    if (reads > 1000) return 0;
    std::memset(buffer, 'z', n);
    buffer[n - 1] = '\n';
    return static_cast<long>(n);
  }
  int reads = 0;

 private:
  TestPlatform& platform_;
};

TEST_F(FileReaderTest, AnEndlessReadGivesWayToAnEndingSignal) {
  EndlessFile file(platform);
  read(file);
  EXPECT_LE(file.reads, 3);
}

#ifdef __linux__
// A file of more than 2^31 characters read in very little memory: each
// piece the reader asks for is the same quarter mebibyte line, mapped over
// the reader's own pages instead of copied into them.
class MappedLinesFile : public InputFile {
 public:
  static constexpr size_t piece = size_t{1} << 18;
  explicit MappedLinesFile(int64_t size) : size_(size), fd_(::memfd_create("line", 0)) {
    std::string line(piece - 1, 'a');
    line += '\n';
    if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) fd_ = -1;
  }
  ~MappedLinesFile() override { ::close(fd_); }
  int64_t expectedSize() const override { return size_; }
  long read(char* buffer, size_t n) override {
    const size_t take = std::min(n, static_cast<size_t>(size_ - at_));
    if (take == 0) return 0;
    const bool mappable = take == piece && reinterpret_cast<uintptr_t>(buffer) % 4096 == 0;
    if (!mappable || ::mmap(buffer, piece, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd_,
                            0) == MAP_FAILED) {
      copied += take;
      return -1;
    }
    at_ += static_cast<int64_t>(take);
    return static_cast<long>(take);
  }
  size_t copied = 0;  // pieces the reader asked for in a way they could not be mapped

 private:
  int64_t size_;
  int fd_;
  int64_t at_ = 0;
};

// Character counts of files are 64-bit.
TEST_F(FileReaderTest, AReadPastTwoGigabytesCountsEveryCharacter) {
  const int64_t size = (int64_t{1} << 31) + int64_t{MappedLinesFile::piece};
  MappedLinesFile file(size);
  const ReadOutcome got = read(file);
  ASSERT_EQ(file.copied, 0u) << "the reader no longer reads in whole pieces: the fake needs work";
  EXPECT_EQ(got.characters, size);
  EXPECT_EQ(got.lines, static_cast<int32_t>(size / int64_t{MappedLinesFile::piece}));
  EXPECT_FALSE(got.readFailed || got.lossy || got.lineTooLong);
}
#endif

class LossyFilesTest : public EditorFixture {
 protected:
  TempDir dir;
};

TEST_F(LossyFilesTest, EditingClearsTheListAndEveryLossyReadAddsItsName) {
  dir.write("plain", "a\n");
  dir.write("utf", "caf\xc3\xa9\n");
  dir.write("tail", "a\n\x1a junk");
  setLines({""});
  readFile(ed, "utf", ed.buffer.fileStart, false);
  EXPECT_EQ(lossyNames(ed), std::vector<std::string>{"utf"});
  readFile(ed, "tail", ed.buffer.cursor, true);
  readFile(ed, "plain", ed.buffer.cursor, true);
  EXPECT_EQ(lossyNames(ed), (std::vector<std::string>{"utf", "tail"}));
  freeBuffer(ed);
  initBuffer(ed);
  readFile(ed, "plain", ed.buffer.fileStart, false);
  EXPECT_TRUE(ed.files.lossyFiles.empty());
  // Part of a file written back would lose the rest of it.
  platform.failRead.insert("plain");
  readFile(ed, "plain", ed.buffer.cursor, true);
  EXPECT_EQ(lossyNames(ed), std::vector<std::string>{"plain"});
}

// The reader's caller: a clear error, and the read counts as lossy, so the
// first write over the file keeps the whole of it.
TEST_F(LossyFilesTest, ALineTooLongIsAReadErrorAndTheFirstWriteKeepsTheOriginal) {
  const std::string bytes = "short\nthis line is too long\nafter\n";
  dir.write("f", bytes);
  setLines({""});
  ed.buffer.longestLine = 9;
  EXPECT_EQ(readFile(ed, "f", ed.buffer.fileStart, false), 0);
  EXPECT_EQ(lines(), std::vector<std::string>{"short"});
  EXPECT_EQ(screen().row(24), "Read error: \"f\" has a line too long to edit and is incomplete");
  EXPECT_EQ(lossyNames(ed), std::vector<std::string>{"f"});
  EXPECT_EQ(writeFile(ed, "f", std::nullopt, std::nullopt), 1);
  EXPECT_EQ(screen().row(24), "\"f\" 1 lines, 6 characters (original kept in f.bak)");
  EXPECT_EQ(dir.read("f.bak"), bytes);
  EXPECT_EQ(dir.read("f"), "short\n");
}

}  // namespace
