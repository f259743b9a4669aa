#include "command/line_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "editor.h"

namespace {

constexpr unsigned char ctrlZ = 26;
constexpr size_t blockBytes = 64;
// Read a piece at a time, so that each is scanned while it is in the cache.
constexpr size_t readPiece = size_t{1} << 18;
// The first chunk for a file of unknown size, and the least later chunk.
constexpr size_t streamChunk = size_t{1} << 20;
// Room past a plain file's size for the read that finds its end, or finds
// that it grew.
constexpr size_t sizeSlack = 4096;

enum class LineEnd : uint8_t { none, lineFeed, crLineFeed };

// One bit per byte of a block: the line feeds, and the bytes that need work
// (the top bit set, NUL, Ctrl-Z, a CR not directly before a line feed).
struct BlockMasks {
  uint64_t lineFeeds = 0;
  uint64_t needWork = 0;
};

uint64_t bit(size_t i) {
  return uint64_t{1} << i;
}

uint64_t bitsBelow(size_t i) {
  return i >= 64 ? ~uint64_t{0} : bit(i) - 1;
}

uint64_t bitsFrom(size_t i) {
  return i >= 64 ? 0 : ~uint64_t{0} << i;
}

// `next` is the byte after the n bytes, or -1 when none is known.
BlockMasks scanBytes(const unsigned char* p, size_t n, int next) {
  BlockMasks m;
  uint64_t returns = 0;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = p[i];
    if (c == '\n') m.lineFeeds |= bit(i);
    if (c == '\r') returns |= bit(i);
    if (c >= 128 || c == 0 || c == ctrlZ) m.needWork |= bit(i);
  }
  uint64_t lineFeedAfter = m.lineFeeds >> 1;
  if (n > 0 && next == '\n') lineFeedAfter |= bit(n - 1);
  m.needWork |= returns & ~lineFeedAfter;
  return m;
}

#if defined(__SSE2__)
uint64_t laneBits(__m128i v, int lane) {
  return uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(v))} << (16 * lane);
}

BlockMasks scanBlock(const unsigned char* p, int next) {
  const __m128i lineFeed = _mm_set1_epi8('\n');
  const __m128i carriageReturn = _mm_set1_epi8('\r');
  const __m128i end = _mm_set1_epi8(static_cast<char>(ctrlZ));
  const __m128i nul = _mm_setzero_si128();
  uint64_t lineFeeds = 0;
  uint64_t returns = 0;
  uint64_t work = 0;
  for (int lane = 0; lane < 4; ++lane) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * lane));
    // A lane's top bit: the byte's own for 128 and above, all ones for a match.
    const __m128i odd =
        _mm_or_si128(v, _mm_or_si128(_mm_cmpeq_epi8(v, nul), _mm_cmpeq_epi8(v, end)));
    lineFeeds |= laneBits(_mm_cmpeq_epi8(v, lineFeed), lane);
    returns |= laneBits(_mm_cmpeq_epi8(v, carriageReturn), lane);
    work |= laneBits(odd, lane);
  }
  const uint64_t lineFeedAfter = (lineFeeds >> 1) | (next == '\n' ? bit(63) : 0);
  return {lineFeeds, work | (returns & ~lineFeedAfter)};
}
#else
BlockMasks scanBlock(const unsigned char* p, int next) {
  return scanBytes(p, blockBytes, next);
}
#endif

// Gathers the lines of a file and links them in after a given line.
class LineReader {
 public:
  LineReader(Editor& ed, Line* after, uint32_t firstKey)
      : ed_(ed),
        last_(after),
        follow_(after->next),
        key_(firstKey),
        lengthLimit_(static_cast<size_t>(ed.buffer.longestLine) + 1) {}

  ReadOutcome read(InputFile& in) {
    const int64_t expected = in.expectedSize();
    const size_t first = expected >= 0 ? static_cast<size_t>(expected) + sizeSlack : streamChunk;
    if (nextChunk(first)) fill(in, expected);
    if (!stopped()) scan(true);
    if (!stopped()) finishLastLine();
    if (ctrlZSeen_ && !bytesAfterCtrlZ_) {
      char c;
      bytesAfterCtrlZ_ = in.read(&c, 1) > 0;
    }
    if (bytesAfterCtrlZ_) outcome_.lossy = true;
    outcome_.firstLineCrLf = firstEnd_ == LineEnd::crLineFeed;
    if (outcome_.lines > 0 && last_->key >= follow_->key) outcome_.keysFit = false;
    return outcome_;
  }

 private:
  void fill(InputFile& in, int64_t expected) {
    for (;;) {
      // A signal that ends the program is acted on between pieces.
      if (ed_.platform.endingSignal() != 0) return;
      if (filled_ + 1 == capacity_) {
        const size_t carried = filled_ - lineStart_;
        if (!nextChunk(std::max(streamChunk, 2 * carried + readPiece))) return;
      }
      const size_t room = std::min(readPiece, capacity_ - 1 - filled_);
      // A plain file fills what is read into: its pages come in one call.
      if (expected >= 0) prepareMemory(chunk_ + filled_, room);
      const long got = in.read(chunk_ + filled_, room);
      if (got < 0) outcome_.readFailed = true;
      if (got <= 0) return;
      filled_ += static_cast<size_t>(got);
      if (!scan(false)) return;
    }
  }

  // A fresh chunk to read into; the line not yet ended moves along.
  bool nextChunk(size_t capacity) {
    char* chunk = newTextChunk(ed_, capacity);
    if (chunk == nullptr) {
      outcome_.outOfMemory = true;
      return false;
    }
    if (chunk_ != nullptr) std::memcpy(chunk, chunk_ + lineStart_, filled_ - lineStart_);
    // A chunk that held only part of a long line has nothing left in it.
    if (chunk_ != nullptr && lineStart_ == 0) freeTextChunk(ed_, chunk_);
    filled_ -= lineStart_;
    scanned_ -= lineStart_;
    lineStart_ = 0;
    chunk_ = chunk;
    capacity_ = capacity;
    return true;
  }

  bool stopped() const { return outcome_.outOfMemory || outcome_.lineTooLong; }

  // Takes the whole blocks read so far, and at the end the rest too. False
  // when reading is to stop: memory ran out, a Ctrl-Z ended the file, or
  // the line being read is too long.
  bool scan(bool atEnd) {
    while (scanned_ < filled_ && !ctrlZSeen_) {
      const size_t n = std::min(blockBytes, filled_ - scanned_);
      if (n < blockBytes && !atEnd) break;
      const auto* p = reinterpret_cast<const unsigned char*>(chunk_ + scanned_);
      const int next = scanned_ + n < filled_ ? p[n] : -1;
      const BlockMasks m = n == blockBytes ? scanBlock(p, next) : scanBytes(p, n, next);
      if (!takeBlock(m, n)) return false;
    }
    // Plain bytes keep their length, less a CR before the line feed: such a
    // line is refused before all of it is read.
    if (!lineNeedsWork_ && scanned_ - lineStart_ > lengthLimit_) outcome_.lineTooLong = true;
    return !ctrlZSeen_ && !outcome_.lineTooLong;
  }

  bool takeBlock(BlockMasks m, size_t n) {
    const size_t base = scanned_;
    if (m.needWork != 0) n = stopAtCtrlZ(m, n);
    for (uint64_t feeds = m.lineFeeds; feeds != 0; feeds &= feeds - 1) {
      const size_t i = static_cast<size_t>(std::countr_zero(feeds));
      const size_t from = lineStart_ > base ? lineStart_ - base : 0;
      const bool work = lineNeedsWork_ || (m.needWork & bitsBelow(i) & bitsFrom(from)) != 0;
      const size_t lineFeed = base + i;
      if (!(work ? workLine(lineStart_, lineFeed + 1) : plainLine(lineStart_, lineFeed))) {
        return false;
      }
      lineStart_ = lineFeed + 1;
      lineNeedsWork_ = false;
    }
    const size_t from = lineStart_ > base ? lineStart_ - base : 0;
    if ((m.needWork & bitsFrom(from)) != 0) lineNeedsWork_ = true;
    scanned_ = base + n;
    return true;
  }

  // A Ctrl-Z in the block ends the file there; the block shrinks to it.
  size_t stopAtCtrlZ(BlockMasks& m, size_t n) {
    for (uint64_t work = m.needWork; work != 0; work &= work - 1) {
      const size_t i = static_cast<size_t>(std::countr_zero(work));
      const size_t at = scanned_ + i;
      if (static_cast<unsigned char>(chunk_[at]) != ctrlZ) continue;
      ctrlZSeen_ = true;
      bytesAfterCtrlZ_ = at + 1 < filled_;
      filled_ = at;
      m.lineFeeds &= bitsBelow(i);
      m.needWork &= bitsBelow(i);
      return i;
    }
    return n;
  }

  // A line of plain bytes ending at the line feed, a CR before it allowed.
  bool plainLine(size_t start, size_t lineFeed) {
    const bool crLf = lineFeed > start && chunk_[lineFeed - 1] == '\r';
    outcome_.characters += static_cast<int64_t>(lineFeed - start + 1 - crLf);
    noteEnd(crLf ? LineEnd::crLineFeed : LineEnd::lineFeed);
    return link(start, lineFeed - start - crLf);
  }

  // The bytes from start to end by the reading format, one at a time,
  // closed up in place; a byte 138 ends a line too.
  bool workLine(size_t start, size_t end) {
    auto* bytes = reinterpret_cast<unsigned char*>(chunk_);
    size_t out = start;
    size_t textStart = start;
    int previous = -1;
    for (size_t at = start; at < end; ++at) {
      // Read before the closing up can reach it.
      const int raw = bytes[at];
      if (!workByte(bytes, raw, previous, at + 1 == end ? -1 : bytes[at + 1], out, textStart)) {
        return false;
      }
      previous = raw;
    }
    return out == textStart || link(textStart, out - textStart);
  }

  bool workByte(unsigned char* bytes, int raw, int previous, int next, size_t& out,
                size_t& textStart) {
    if (raw == '\r') {
      if (next != '\n') outcome_.lossy = true;
      return true;
    }
    ++outcome_.characters;
    const bool stripped = raw >= 128;
    const int c = raw & 0x7f;
    if (stripped) {
      ++outcome_.unprintable;
      outcome_.lossy = true;
    }
    if (c == 0) {
      if (!stripped) ++outcome_.unprintable;
      outcome_.lossy = true;
    } else if (c == '\n') {
      noteEnd(!stripped && previous == '\r' ? LineEnd::crLineFeed : LineEnd::lineFeed);
      if (!link(textStart, out - textStart)) return false;
      textStart = ++out;
    } else {
      bytes[out++] = static_cast<unsigned char>(c);
    }
    return true;
  }

  // A last line without a line end.
  bool finishLastLine() {
    if (lineNeedsWork_) return workLine(lineStart_, filled_);
    if (filled_ == lineStart_) return true;
    outcome_.characters += static_cast<int64_t>(filled_ - lineStart_);
    return link(lineStart_, filled_ - lineStart_);
  }

  void noteEnd(LineEnd end) {
    if (firstEnd_ == LineEnd::none) {
      firstEnd_ = end;
    } else if (end != firstEnd_) {
      outcome_.lossy = true;
    }
  }

  bool link(size_t start, size_t length) {
    if (length >= lengthLimit_) {
      outcome_.lineTooLong = true;
      return false;
    }
    chunk_[start + length] = '\0';
    Line* line = newChunkLine(ed_, chunk_ + start, static_cast<int32_t>(length + 1));
    if (line == nullptr) {
      outcome_.outOfMemory = true;
      return false;
    }
    line->prev = last_;
    line->next = follow_;
    line->key = key_;
    follow_->prev = line;
    last_->next = line;
    last_ = line;
    ++outcome_.lines;
    if (key_ >= sentinelKey - keyStep) {
      outcome_.keysFit = false;
    } else {
      key_ += keyStep;
    }
    return true;
  }

  Editor& ed_;
  Line* last_;
  Line* follow_;
  uint32_t key_;
  size_t lengthLimit_;
  char* chunk_ = nullptr;
  size_t capacity_ = 0;
  size_t filled_ = 0;   // bytes read into the chunk
  size_t scanned_ = 0;  // of them, taken in blocks
  size_t lineStart_ = 0;
  bool lineNeedsWork_ = false;  // a byte before scanned_ in the current line
  bool ctrlZSeen_ = false;
  bool bytesAfterCtrlZ_ = false;
  LineEnd firstEnd_ = LineEnd::none;
  ReadOutcome outcome_;
};

}  // namespace

ReadOutcome readLines(Editor& ed, InputFile& in, Line* after, uint32_t firstKey) {
  return LineReader(ed, after, firstKey).read(in);
}
