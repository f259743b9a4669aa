#include "search/regex_match.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "search/regex_program.h"

namespace {

// The work one call may do, counted in nodes visited, alternatives looked at,
// bytes of repetition counted and counts given back. Linear searches over a
// line of several megabytes stay far below it; exploding backtracking fails
// within a fraction of a second.
constexpr long stepBudget = 1L << 25;
// Ways back live on a stack of their own, never the machine's; 64 MiB at most.
constexpr size_t frameLimit = size_t(1) << 22;
constexpr const char* tooComplex = "pattern too complex";

enum class FrameKind : uint8_t { alternative, repeat, group };

// A way back (an untried alternative, a repetition that can give back) or a
// group boundary passed on the way to the match.
struct Frame {
  const char* position;  // alternative: where it starts; repeat: where the run starts
  uint32_t count;        // repeat: the largest count still to try (below the step budget)
  uint16_t node;         // offset of the alternative or repetition node
  FrameKind kind;
  uint8_t boundary;  // group: the opcode less opGroupStart (1-9 starts, 11-19 ends)
};

// A few frames in place, more from the heap as the backtracking deepens.
class FrameStack {
 public:
  size_t size() const { return size_; }
  Frame& operator[](size_t i) { return frames_[i]; }
  Frame& top() { return frames_[size_ - 1]; }
  void pop() { --size_; }
  void clear() { size_ = 0; }

  // False, after reporting why, when the stack cannot grow.
  bool push(const Frame& frame, PatternErrorReporter& errors) {
    if (size_ == capacity_ && !grow(errors)) return false;
    frames_[size_++] = frame;
    return true;
  }

 private:
  bool grow(PatternErrorReporter& errors) {
    if (capacity_ >= frameLimit) {
      errors.reportPatternError(tooComplex);
      return false;
    }
    size_t capacity = capacity_ * 2 < frameLimit ? capacity_ * 2 : frameLimit;
    Frame* larger = errors.allocationFails() ? nullptr : new (std::nothrow) Frame[capacity];
    if (!larger) {
      errors.reportPatternError("out of space");
      return false;
    }
    std::memcpy(larger, frames_, size_ * sizeof(Frame));
    heap_.reset(larger);
    frames_ = larger;
    capacity_ = capacity;
    return true;
  }

  static constexpr size_t inlineCapacity = 32;
  Frame inline_[inlineCapacity];
  std::unique_ptr<Frame[]> heap_;
  Frame* frames_ = inline_;
  size_t size_ = 0;
  size_t capacity_ = inlineCapacity;
};

// Text positions from `low` to `high`, both included; none when low > high.
struct Stretch {
  size_t low = 1;
  size_t high = 0;

  bool holds(size_t position) const { return low <= position && position <= high; }
};

// What a node has shown so far in one call. Both facts stay true to the end
// of the call, so the work that found them is never done again.
struct NodeFindings {
  // As the node after a repetition: positions where it fails at once (it
  // cannot match there, or its state was passed).
  Stretch hopeless;
  // As a repetition: positions from which its operand matches up to
  // `run.high`, where it stops.
  Stretch run;
};

}  // namespace

// The states (node, position) already passed in one call. Whether the rest
// of the pattern matches from a state depends on nothing else (there are no
// back-references, and groups only record where the match went), and the
// matcher stops at the first success, so a state met a second time has
// already failed, whichever start it was first met from: skipping it keeps a
// line's work within about its length times the pattern's. One bit per node
// and text position, kept with the pattern and cleared for each call that
// needs it.
class VisitedStates {
 public:
  // The program's nodes, numbered on the first call; 0 when there is no
  // memory for the numbers.
  size_t nodeCount(const uint8_t* program, int32_t programSize) {
    if (numbers_) return nodes_;
    std::unique_ptr<uint16_t[]> numbers(new (std::nothrow) uint16_t[size_t(programSize)]);
    if (!numbers) return 0;
    for (int32_t at = 0; at < programSize; ++at) numbers[at] = notANode;
    for (int32_t at = 1; at < programSize; at += nodeSize(program + at))
      numbers[at] = uint16_t(nodes_++);
    numbers_ = std::move(numbers);
    return nodes_;
  }

  // Readies the memory for a text of `positions` positions, none passed;
  // false when it would take too much. The nodes are numbered first.
  bool start(size_t positions) {
    if (nodes_ == 0 || nodes_ > visitedBitLimit / positions) return false;
    size_t words = (nodes_ * positions + 63) / 64;
    if (words > capacity_) {
      bits_.reset(new (std::nothrow) uint64_t[words]);
      capacity_ = bits_ ? words : 0;
      if (!bits_) return false;
    }
    std::fill_n(bits_.get(), words, 0);
    if (!findings_) findings_.reset(new (std::nothrow) NodeFindings[nodes_]);
    if (findings_) std::fill_n(findings_.get(), nodes_, NodeFindings{});
    positions_ = positions;
    return true;
  }

  // Null for a byte that starts no node, or when there was no memory for them.
  NodeFindings* findingsOf(const uint8_t* program, const uint8_t* node) {
    uint16_t number = numbers_[node - program];
    return number == notANode || !findings_ ? nullptr : &findings_[number];
  }

  bool seen(const uint8_t* program, const uint8_t* node, size_t position) const {
    size_t bit = 0;
    return indexOf(program, node, position, bit) && (bits_[bit / 64] >> (bit % 64) & 1);
  }

  // True when the state was passed before; marks it passed.
  bool visit(const uint8_t* program, const uint8_t* node, size_t position) {
    size_t bit = 0;
    if (!indexOf(program, node, position, bit)) return false;
    uint64_t mask = uint64_t(1) << (bit % 64);
    bool before = bits_[bit / 64] & mask;
    bits_[bit / 64] |= mask;
    return before;
  }

 private:
  static constexpr uint16_t notANode = 0xFFFF;
  static constexpr size_t visitedBitLimit = size_t(1) << 28;  // 32 MiB

  static int32_t nodeSize(const uint8_t* node) {
    bool hasString = *node == opLiteral || *node == opInSet || *node == opNotInSet;
    return nodeHeaderSize + (hasString ? int32_t(std::strlen(operandString(node))) + 1 : 0);
  }

  bool indexOf(const uint8_t* program, const uint8_t* node, size_t position, size_t& bit) const {
    uint16_t number = numbers_[node - program];
    if (number == notANode) return false;
    bit = number * positions_ + position;
    return true;
  }

  std::unique_ptr<uint16_t[]> numbers_;
  size_t nodes_ = 0;
  std::unique_ptr<uint64_t[]> bits_;
  size_t capacity_ = 0;  // words in bits_
  std::unique_ptr<NodeFindings[]> findings_;
  size_t positions_ = 0;
};

void VisitedStatesDeleter::operator()(VisitedStates* states) const {
  delete states;
}

namespace {

// The members of the set last counted by a repetition, as a table: a long
// run is then counted without searching the member string for every byte.
class SetTable {
 public:
  size_t span(const uint8_t* set, const char* at) {
    if (set != set_) fill(set);
    size_t count = 0;
    while (has(static_cast<unsigned char>(at[count]))) ++count;
    return count;
  }

 private:
  void fill(const uint8_t* set) {
    set_ = set;
    for (uint64_t& word : members_) word = 0;
    for (const char* member = operandString(set); *member; ++member) {
      unsigned char byte = static_cast<unsigned char>(*member);
      members_[byte / 64] |= uint64_t(1) << (byte % 64);
    }
  }

  bool has(unsigned char byte) const { return members_[byte / 64] >> (byte % 64) & 1; }

  const uint8_t* set_ = nullptr;
  uint64_t members_[4] = {};  // never holds the NUL
};

// The state of one executePattern call.
struct Matcher {
  Matcher(CompiledPattern& pattern, const char* text, PatternErrorReporter& errors)
      : pattern(pattern),
        program(pattern.program),
        programSize(pattern.programSize),
        textStart(text),
        input(text),
        errors(errors) {}

  CompiledPattern& pattern;
  const uint8_t* program;
  int32_t programSize;
  const char* textStart;  // where opLineStart matches
  const char* input;
  PatternErrorReporter& errors;
  long steps = 0;
  bool stopped = false;  // an error was reported: no more attempts
  FrameStack frames;
  // No way back lies at or above this index, so a group boundary met again
  // may overwrite the frame it left there.
  size_t mergeFloor = 0;
  size_t lastBoundaryFrame[20] = {};
  VisitedStates* visited = nullptr;  // null until this call keeps the states
  bool visitedTried = false;
  long visitedCheck = 256;  // the steps after which keeping them is weighed
  // The simple repetition every match begins with, and where its run from
  // the start of the current try ended.
  const uint8_t* leadingRepeat = nullptr;
  const char* leadingRunEnd = nullptr;
  SetTable setTable;
};

bool seenBefore(const Matcher& m, const uint8_t* node, const char* at) {
  return m.visited && m.visited->seen(m.program, node, size_t(at - m.textStart));
}

bool stop(Matcher& m, const char* message) {
  m.errors.reportPatternError(message);
  m.stopped = true;
  return false;
}

bool spendSteps(Matcher& m, long steps) {
  m.steps += steps;
  return m.steps <= stepBudget || stop(m, tooComplex);
}

uint16_t offsetOf(const Matcher& m, const uint8_t* node) {
  return uint16_t(node - m.program);
}

bool memberOf(const uint8_t* set, unsigned char c) {
  return std::strchr(operandString(set), c) != nullptr;
}

// False only when what starts at `node` certainly fails at `at` before any
// choice is made: lets the matcher skip hopeless alternatives, counts and
// start positions without trying them.
bool mayMatchAt(const Matcher& m, const uint8_t* node, const char* at) {
  unsigned char c = static_cast<unsigned char>(*at);
  for (int hops = 0; node && hops < 8; ++hops) {
    switch (*node) {
      case opLiteral:
        return static_cast<unsigned char>(operandString(node)[0]) == c;
      case opAny:
        return c != 0;
      case opInSet:
        return c != 0 && memberOf(node, c);
      case opNotInSet:
        return c != 0 && !memberOf(node, c);
      case opSimplePlus:
        node = nodeOperand(node);
        continue;
      case opLineStart:
        if (at != m.textStart) return false;
        break;
      case opLineEnd:
        if (c != 0) return false;
        break;
      case opEmpty:
      case opLoopBack:
        break;
      case opAlternative: {
        const uint8_t* next = nextNode(node);
        if (next && *next == opAlternative) return true;
        node = nodeOperand(node);
        continue;
      }
      default:
        if (isGroupStart(*node) || isGroupEnd(*node)) break;
        return true;
    }
    node = nextNode(node);
  }
  return true;
}

bool pushWayBack(Matcher& m, const Frame& frame) {
  if (!m.frames.push(frame, m.errors)) {
    m.stopped = true;
    return false;
  }
  m.mergeFloor = m.frames.size();
  return true;
}

// Group boundaries are recorded when the match is complete; until then a
// frame remembers each one passed.
bool passBoundary(Matcher& m, uint8_t opcode) {
  uint8_t boundary = uint8_t(opcode - opGroupStart);
  size_t last = m.lastBoundaryFrame[boundary];
  if (last >= m.mergeFloor && last < m.frames.size() && m.frames[last].kind == FrameKind::group &&
      m.frames[last].boundary == boundary) {
    // No way back since this boundary was last passed: only the later
    // position can be recorded, and a failure drops both together.
    m.frames[last].position = m.input;
    return true;
  }
  if (!m.frames.push(Frame{m.input, 0, 0, FrameKind::group, boundary}, m.errors)) {
    m.stopped = true;
    return false;
  }
  m.lastBoundaryFrame[boundary] = m.frames.size() - 1;
  return true;
}

// The first alternative of the choice, from `alternative` on, that may match
// at the input position; null when none may.
const uint8_t* viableAlternative(Matcher& m, const uint8_t* alternative) {
  for (; alternative && *alternative == opAlternative; alternative = nextNode(alternative)) {
    if (!spendSteps(m, 1)) return nullptr;
    const uint8_t* operand = nodeOperand(alternative);
    if (mayMatchAt(m, operand, m.input) && !seenBefore(m, operand, m.input)) return alternative;
  }
  return nullptr;
}

// Alternatives are tried in order; the later ones wait on the stack.
bool enterAlternatives(Matcher& m, const uint8_t*& node) {
  const uint8_t* next = nextNode(node);
  if (!next || *next != opAlternative) {
    node = nodeOperand(node);
    return true;
  }
  const uint8_t* chosen = viableAlternative(m, node);
  if (!chosen) return false;
  const uint8_t* later = viableAlternative(m, nextNode(chosen));
  if (later && !pushWayBack(m, Frame{m.input, 0, offsetOf(m, later), FrameKind::alternative, 0}))
    return false;
  node = nodeOperand(chosen);
  return !m.stopped;
}

// What this call has learnt about a node; null while it keeps no states.
NodeFindings* findingsOf(Matcher& m, const uint8_t* node) {
  return m.visited ? m.visited->findingsOf(m.program, node) : nullptr;
}

// Whether a repetition's single-character operand matches the byte.
bool repeatsOver(const uint8_t* operand, unsigned char c) {
  if (c == 0) return false;
  switch (*operand) {
    case opAny:
      return true;
    case opLiteral:
      return c == static_cast<unsigned char>(operandString(operand)[0]);
    case opInSet:
      return memberOf(operand, c);
    case opNotInSet:
      return !memberOf(operand, c);
    default:
      return false;
  }
}

// How many times in a row the single-character operand matches from `at`.
size_t runLength(Matcher& m, const uint8_t* operand, const char* at) {
  switch (*operand) {
    case opAny:
      return std::strlen(at);
    case opLiteral: {
      size_t count = 0;
      while (at[count] != '\0' && at[count] == operandString(operand)[0]) ++count;
      return count;
    }
    case opInSet:
      return m.setTable.span(operand, at);
    case opNotInSet:
      return std::strcspn(at, operandString(operand));
    default:
      stop(m, "internal foulup");
      return 0;
  }
}

// A start inside a run counted before ends where that run ended; a start
// just before it needs only the bytes up to it. False when the run is unknown.
bool knownRunLength(Matcher& m, const uint8_t* operand, Stretch& run, size_t& count) {
  size_t at = size_t(m.input - m.textStart);
  if (run.low > run.high || at > run.high) return false;
  size_t reached = at;
  while (reached < run.low &&
         repeatsOver(operand, static_cast<unsigned char>(m.textStart[reached])))
    ++reached;
  if (reached < run.low) {
    run = Stretch{at, reached};
  } else {
    run.low = std::min(run.low, at);
  }
  count = run.high - at;
  return true;
}

// How many times in a row the repetition's operand matches from the input
// position; the input position moves past them all. The steps are those of
// counting byte by byte, also when the run was known.
long countRepeats(Matcher& m, const uint8_t* repeat) {
  const uint8_t* operand = nodeOperand(repeat);
  NodeFindings* findings = findingsOf(m, repeat);
  size_t count = 0;
  if (!findings || !knownRunLength(m, operand, findings->run, count)) {
    count = runLength(m, operand, m.input);
    if (m.stopped) return 0;
    size_t at = size_t(m.input - m.textStart);
    if (findings) findings->run = Stretch{at, at + count};
  }
  if (!spendSteps(m, long(count))) return 0;
  m.input += count;
  return long(count);
}

// Whether what follows a repetition may match at `at` and has not failed there.
bool mayFollow(const Matcher& m, const uint8_t* next, const char* at) {
  if (*next == opLiteral) return *at == operandString(next)[0] && !seenBefore(m, next, at);
  return mayMatchAt(m, next, at) && !seenBefore(m, next, at);
}

// Adds positions found hopeless to those known when the two meet; otherwise
// the newer ones are kept, as the search moves on.
void widenHopeless(Stretch& known, size_t low, size_t high) {
  if (low > high) return;
  if (known.low <= known.high && known.low <= high + 1 && low <= known.high + 1) {
    known.low = std::min(known.low, low);
    known.high = std::max(known.high, high);
  } else {
    known = Stretch{low, high};
  }
}

// viableCount where the counts known to be hopeless after this repetition
// are passed over in one stride, but paid for one step each, so that the
// budget ends the same searches as when each is looked at.
long viableCountKnown(Matcher& m, const uint8_t* next, Stretch& hopeless, const char* runStart,
                      long count, long minimum) {
  size_t base = size_t(runStart - m.textStart);
  long top = count;
  for (; count >= minimum; --count) {
    if (hopeless.holds(base + size_t(count))) {
      long skipped = std::min(long(base + size_t(count) - hopeless.low) + 1, count - minimum + 1);
      if (!spendSteps(m, skipped)) return -1;
      count -= skipped;
      if (count < minimum) break;
    }
    if (!spendSteps(m, 1)) return -1;
    if (mayFollow(m, next, runStart + count)) break;
  }
  // The count chosen is tried next, so it is hopeless too from then on.
  widenHopeless(hopeless, base + size_t(std::max(count, minimum)), base + size_t(top));
  return count >= minimum ? count : -1;
}

// The largest count, from `count` down to the minimum, after which what
// follows the repetition may match; -1 when there is none.
long viableCount(Matcher& m, const uint8_t* repeat, const char* runStart, long count) {
  long minimum = *repeat == opSimplePlus ? 1 : 0;
  const uint8_t* next = nextNode(repeat);
  if (!next) {
    stop(m, "corrupted pointers");
    return -1;
  }
  if (NodeFindings* findings = findingsOf(m, next))
    return viableCountKnown(m, next, findings->hopeless, runStart, count, minimum);
  if (*next == opLiteral) {
    char wanted = operandString(next)[0];
    for (; count >= minimum; --count) {
      if (!spendSteps(m, 1)) return -1;
      if (runStart[count] == wanted && !seenBefore(m, next, runStart + count)) return count;
    }
    return -1;
  }
  for (; count >= minimum; --count) {
    if (!spendSteps(m, 1)) return -1;
    if (mayMatchAt(m, next, runStart + count) && !seenBefore(m, next, runStart + count))
      return count;
  }
  return -1;
}

// Goes on after the repetition with the largest viable count not above
// `count`, leaving the smaller ones as a way back; null when none is viable.
const uint8_t* takeCount(Matcher& m, const uint8_t* repeat, const char* runStart, long count,
                         bool resumed) {
  long minimum = *repeat == opSimplePlus ? 1 : 0;
  long chosen = viableCount(m, repeat, runStart, count);
  bool more = chosen > minimum;
  if (resumed) {
    if (more && !m.stopped) {
      m.frames.top().count = uint32_t(chosen - 1);
    } else {
      m.frames.pop();
    }
    m.mergeFloor = m.frames.size();
  } else if (more && !m.stopped) {
    Frame frame{runStart, uint32_t(chosen - 1), offsetOf(m, repeat), FrameKind::repeat, 0};
    if (!pushWayBack(m, frame)) return nullptr;
  }
  if (chosen < 0 || m.stopped) return nullptr;
  m.input = runStart + chosen;
  return nextNode(repeat);
}

bool enterRepeat(Matcher& m, const uint8_t*& node) {
  const char* runStart = m.input;
  long count = countRepeats(m, node);
  if (m.stopped) return false;
  if (node == m.leadingRepeat) m.leadingRunEnd = runStart + count;
  node = takeCount(m, node, runStart, count, false);
  return node != nullptr;
}

// Matches one node at the input position; on success `node` moves to the
// node that follows.
bool matchNode(Matcher& m, const uint8_t*& node) {
  const uint8_t* next = nextNode(node);
  unsigned char c = static_cast<unsigned char>(*m.input);
  switch (*node) {
    case opLineStart:
      if (m.input != m.textStart) return false;
      break;
    case opLineEnd:
      if (c != 0) return false;
      break;
    case opAny:
      if (c == 0) return false;
      ++m.input;
      break;
    case opInSet:
      if (c == 0 || !memberOf(node, c)) return false;
      ++m.input;
      break;
    case opNotInSet:
      if (c == 0 || memberOf(node, c)) return false;
      ++m.input;
      break;
    case opLiteral: {
      const char* literal = operandString(node);
      if (*m.input != literal[0]) return false;
      size_t length = 1;
      while (literal[length] != '\0' && m.input[length] == literal[length]) ++length;
      if (literal[length] != '\0') return false;
      m.input += length;
      break;
    }
    case opEmpty:
    case opLoopBack:
      break;
    case opAlternative:
      return enterAlternatives(m, node);
    case opSimpleStar:
    case opSimplePlus:
      return enterRepeat(m, node);
    default:
      if (!isGroupStart(*node) && !isGroupEnd(*node)) return stop(m, "memory corruption");
      if (!passBoundary(m, *node)) return false;
      break;
  }
  node = next;
  return true;
}

// Takes the latest way back: the node to go on with, or null when none is
// left (or the work was stopped).
const uint8_t* backtrack(Matcher& m) {
  while (m.frames.size() > 0) {
    Frame& frame = m.frames.top();
    if (frame.kind == FrameKind::group) {
      m.frames.pop();
      continue;
    }
    if (!spendSteps(m, 1)) return nullptr;
    const uint8_t* node = m.program + frame.node;
    if (frame.kind == FrameKind::repeat) {
      const uint8_t* next = takeCount(m, node, frame.position, long(frame.count), true);
      if (next || m.stopped) return next;
      continue;
    }
    m.input = frame.position;
    const uint8_t* later = viableAlternative(m, nextNode(node));
    if (m.stopped) return nullptr;
    if (later) {
      frame.node = offsetOf(m, later);
    } else {
      m.frames.pop();
    }
    m.mergeFloor = m.frames.size();
    return nodeOperand(node);
  }
  return nullptr;
}

// Starts keeping the states passed once the work done outweighs clearing
// their memory (a word for 64 states and one for each node). Short searches
// never pay for it, nor does a call that finds its match at once on a long
// line, whose length is looked at only as far as it would be worth it.
void considerKeepingStates(Matcher& m) {
  m.visitedCheck = m.steps * 2;
  if (!m.pattern.visited) m.pattern.visited.reset(new (std::nothrow) VisitedStates);
  VisitedStates* states = m.pattern.visited.get();
  size_t nodes = states ? states->nodeCount(m.program, m.programSize) : 0;
  if (nodes == 0) {
    m.visitedTried = true;
    return;
  }
  size_t steps = size_t(m.steps);
  if (steps <= nodes) return;
  size_t worth = (steps - nodes) * 64 / nodes;
  size_t length = strnlen(m.textStart, worth);
  if (length == worth) return;
  m.visitedTried = true;
  if (states->start(length + 1)) m.visited = states;
}

bool matchFrom(Matcher& m, const uint8_t* node) {
  for (;;) {
    if (!node) return stop(m, "corrupted pointers");
    if (*node == opEnd) return true;
    if (!spendSteps(m, 1)) return false;
    if (!m.visitedTried && m.steps >= m.visitedCheck) considerKeepingStates(m);
    bool again = m.visited && m.visited->visit(m.program, node, size_t(m.input - m.textStart));
    if (!again && matchNode(m, node)) continue;
    if (m.stopped) return false;
    node = backtrack(m);
    if (!node) return false;
  }
}

// The frames of the boundaries passed are on the stack in the order they were
// passed: the latest of each group wins, so a repeated group records its last
// repetition.
void recordGroups(Matcher& m, CompiledPattern& pattern) {
  for (size_t i = m.frames.size(); i-- > 0;) {
    const Frame& frame = m.frames[i];
    if (frame.kind != FrameKind::group) continue;
    const char** entries = frame.boundary < 10 ? pattern.groupStart : pattern.groupEnd;
    const char*& entry = entries[frame.boundary % 10];
    if (!entry) entry = frame.position;
  }
}

bool tryMatchAt(Matcher& m, CompiledPattern& pattern, const char* start) {
  m.frames.clear();
  m.mergeFloor = 0;
  m.input = start;
  if (!matchFrom(m, m.program + 1)) return false;
  pattern.groupStart[0] = start;
  pattern.groupEnd[0] = m.input;
  recordGroups(m, pattern);
  return true;
}

// The simple repetition every match begins with, if there is one.
const uint8_t* leadingRepeat(const uint8_t* program) {
  const uint8_t* first = program + 1;
  const uint8_t* after = nextNode(first);
  if (!after || *after != opEnd) return nullptr;
  const uint8_t* start = nodeOperand(first);
  return *start == opSimpleStar || *start == opSimplePlus ? start : nullptr;
}

// The bytes a match can begin with, when they are a few known ones.
struct StartBytes {
  char bytes[17] = {};
  int count = 0;

  bool add(char byte) {
    for (int i = 0; i < count; ++i)
      if (bytes[i] == byte) return true;
    if (count == 16) return false;
    bytes[count++] = byte;
    return true;
  }
};

bool addStartBytes(const uint8_t* node, StartBytes& start) {
  if (*node == opSimplePlus) node = nodeOperand(node);
  if (*node == opLiteral) return start.add(operandString(node)[0]);
  if (*node != opInSet || std::strlen(operandString(node)) > 16) return false;
  for (const char* member = operandString(node); *member; ++member)
    if (!start.add(*member)) return false;
  return true;
}

// Every top-level alternative must begin with a literal or a small set.
bool findStartBytes(const uint8_t* program, StartBytes& start) {
  for (const uint8_t* alternative = program + 1; alternative && *alternative == opAlternative;
       alternative = nextNode(alternative)) {
    if (!addStartBytes(nodeOperand(alternative), start)) return false;
  }
  return start.count > 0;
}

bool tryEveryPosition(Matcher& m, CompiledPattern& pattern, const char* text) {
  const uint8_t* first = m.program + 1;
  m.leadingRepeat = leadingRepeat(m.program);
  StartBytes startBytes;
  bool scan = findStartBytes(m.program, startBytes);
  for (const char* start = text;; ++start) {
    if (scan) {
      start = std::strpbrk(start, startBytes.bytes);
      if (!start) return false;
    }
    if (scan || mayMatchAt(m, first, start)) {
      m.leadingRunEnd = nullptr;
      if (tryMatchAt(m, pattern, start)) return true;
      if (m.stopped) return false;
      // A start inside the run that just failed would only try again what
      // this start tried: the rest of the pattern at the same positions.
      if (m.leadingRunEnd) start = m.leadingRunEnd;
    }
    if (*start == '\0') return false;
  }
}

}  // namespace

bool executePattern(CompiledPattern* pattern, const char* text, PatternErrorReporter& errors) {
  if (!pattern || !text) {
    errors.reportPatternError("NULL parameter");
    return false;
  }
  if (pattern->program[0] != programMagic) {
    errors.reportPatternError("corrupted program");
    return false;
  }
  // The literal is NUL-terminated inside the program.
  if (pattern->mustHave && !std::strstr(text, pattern->mustHave)) return false;
  for (int n = 0; n < 10; ++n) pattern->groupStart[n] = pattern->groupEnd[n] = nullptr;
  Matcher m(*pattern, text, errors);
  if (pattern->anchored) return tryMatchAt(m, *pattern, text);
  if (pattern->firstChar) {
    char wanted = static_cast<char>(pattern->firstChar);
    for (const char* start = std::strchr(text, wanted); start;
         start = std::strchr(start + 1, wanted)) {
      if (tryMatchAt(m, *pattern, start)) return true;
      if (m.stopped) return false;
    }
    return false;
  }
  return tryEveryPosition(m, *pattern, text);
}
