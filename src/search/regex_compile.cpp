#include "search/regex_compile.h"

#include <cstring>
#include <new>

#include "search/regex_program.h"

namespace {

// What a parse step found out about the construct it parsed.
enum CompileFlag : int {
  nonEmpty = 1,          // never matches the empty string
  singleChar = 2,        // exactly one single-character node
  startsWithRepeat = 4,  // begins with a piece under * or ?
};

constexpr const char* metaCharacters = "^$.[()|?+*\\";
constexpr size_t programLimit = 32767;  // links are 16 bits wide

// The state of one compilation. The sizing pass runs without a program and
// only counts; the writing pass puts every node where the sizing pass counted
// it, so `emitted` is the byte count in the first pass and the write position
// in the second. Node references are offsets into the program.
struct Compiler {
  const char* parsePosition;
  int nextGroup;
  size_t emitted;
  uint8_t* program;  // null in the sizing pass
  PatternErrorReporter& errors;
};

bool fail(Compiler& c, const char* message) {
  c.errors.reportPatternError(message);
  return false;
}

bool isRepeatOperator(char ch) {
  return ch == '*' || ch == '+' || ch == '?';
}

void emitByte(Compiler& c, uint8_t byte) {
  if (c.program) c.program[c.emitted] = byte;
  ++c.emitted;
}

size_t emitNode(Compiler& c, uint8_t opcode) {
  size_t node = c.emitted;
  emitByte(c, opcode);
  emitByte(c, 0);
  emitByte(c, 0);
  return node;
}

// Moves the already emitted atom at `at` out of the way and puts a new node
// with no link in its place.
void insertNode(Compiler& c, uint8_t opcode, size_t at) {
  if (c.program) {
    std::memmove(c.program + at + nodeHeaderSize, c.program + at, c.emitted - at);
    c.program[at] = opcode;
    c.program[at + 1] = 0;
    c.program[at + 2] = 0;
  }
  c.emitted += nodeHeaderSize;
}

// Points the end of the chain that starts at `chain` at `target`.
void linkChain(Compiler& c, size_t chain, size_t target) {
  if (!c.program) return;
  size_t at = chain;
  while (const uint8_t* next = nextNode(c.program + at)) at = next - c.program;
  uint8_t* end = c.program + at;
  size_t distance = end[0] == opLoopBack ? at - target : target - at;
  end[1] = uint8_t(distance >> 8);
  end[2] = uint8_t(distance);
}

// Points the end of an alternative's operand chain at `target`.
void linkOperand(Compiler& c, size_t node, size_t target) {
  if (!c.program || c.program[node] != opAlternative) return;
  linkChain(c, node + nodeHeaderSize, target);
}

bool parseAlternatives(Compiler& c, bool isGroup, size_t& result, int& flags);

bool parseSet(Compiler& c, size_t& result, int& flags) {
  bool negated = *c.parsePosition == '^';
  if (negated) ++c.parsePosition;
  result = emitNode(c, negated ? opNotInSet : opInSet);
  if (*c.parsePosition == ']' || *c.parsePosition == '-') emitByte(c, *c.parsePosition++);
  while (*c.parsePosition != '\0' && *c.parsePosition != ']') {
    if (*c.parsePosition != '-') {
      emitByte(c, *c.parsePosition++);
      continue;
    }
    ++c.parsePosition;
    if (*c.parsePosition == ']' || *c.parsePosition == '\0') {
      emitByte(c, '-');
      continue;
    }
    // The byte before the - is already a member (it may end a previous range).
    unsigned from = static_cast<unsigned char>(c.parsePosition[-2]);
    unsigned to = static_cast<unsigned char>(*c.parsePosition);
    if (from > to) return fail(c, "invalid [] range");
    for (unsigned byte = from + 1; byte <= to; ++byte) emitByte(c, uint8_t(byte));
    ++c.parsePosition;
  }
  emitByte(c, 0);
  if (*c.parsePosition != ']') return fail(c, "unmatched []");
  ++c.parsePosition;
  flags = nonEmpty | singleChar;
  return true;
}

bool parseRun(Compiler& c, size_t& result, int& flags) {
  const char* run = c.parsePosition;
  size_t length = std::strcspn(run, metaCharacters);
  if (length == 0) return fail(c, "internal disaster");
  // Only the last character of a run is repeated.
  if (length > 1 && isRepeatOperator(run[length])) --length;
  result = emitNode(c, opLiteral);
  for (size_t i = 0; i < length; ++i) emitByte(c, run[i]);
  emitByte(c, 0);
  c.parsePosition = run + length;
  flags = nonEmpty | (length == 1 ? singleChar : 0);
  return true;
}

bool parseAtom(Compiler& c, size_t& result, int& flags) {
  flags = 0;
  char ch = *c.parsePosition;
  if (ch == '\0' || ch == '|' || ch == ')') return fail(c, "internal urp");
  if (isRepeatOperator(ch)) return fail(c, "?+* follows nothing");
  if (!std::strchr(metaCharacters, ch)) return parseRun(c, result, flags);
  ++c.parsePosition;
  switch (ch) {
    case '^':
      result = emitNode(c, opLineStart);
      return true;
    case '$':
      result = emitNode(c, opLineEnd);
      return true;
    case '.':
      result = emitNode(c, opAny);
      flags = nonEmpty | singleChar;
      return true;
    case '[':
      return parseSet(c, result, flags);
    case '(': {
      int groupFlags = 0;
      if (!parseAlternatives(c, true, result, groupFlags)) return false;
      flags = groupFlags & (nonEmpty | startsWithRepeat);
      return true;
    }
    default:  // the backslash
      if (*c.parsePosition == '\0') return fail(c, "trailing \\");
      result = emitNode(c, opLiteral);
      emitByte(c, *c.parsePosition++);
      emitByte(c, 0);
      flags = nonEmpty | singleChar;
      return true;
  }
}

// x* as a loop: either x and back to the start, or nothing.
void emitStarLoop(Compiler& c, size_t atom) {
  insertNode(c, opAlternative, atom);
  size_t back = emitNode(c, opLoopBack);
  linkOperand(c, atom, back);
  linkChain(c, back, atom);
  linkChain(c, atom, emitNode(c, opAlternative));
  linkChain(c, atom, emitNode(c, opEmpty));
}

// x+ as x followed by a choice: back to x again, or nothing.
void emitPlusLoop(Compiler& c, size_t atom) {
  size_t again = emitNode(c, opAlternative);
  linkChain(c, atom, again);
  linkChain(c, emitNode(c, opLoopBack), atom);
  linkChain(c, again, emitNode(c, opAlternative));
  linkChain(c, atom, emitNode(c, opEmpty));
}

// x? as a choice: either x or nothing, both going on after the nothing.
void emitOptional(Compiler& c, size_t atom) {
  insertNode(c, opAlternative, atom);
  linkChain(c, atom, emitNode(c, opAlternative));
  size_t empty = emitNode(c, opEmpty);
  linkChain(c, atom, empty);
  linkOperand(c, atom, empty);
}

bool parsePiece(Compiler& c, size_t& result, int& flags) {
  int atomFlags = 0;
  if (!parseAtom(c, result, atomFlags)) return false;
  char op = *c.parsePosition;
  if (!isRepeatOperator(op)) {
    flags = atomFlags;
    return true;
  }
  if (!(atomFlags & nonEmpty) && op != '?') return fail(c, "*+ operand could be empty");
  flags = op == '+' ? nonEmpty : startsWithRepeat;
  bool simple = atomFlags & singleChar;
  if (op == '*' && simple) {
    insertNode(c, opSimpleStar, result);
  } else if (op == '*') {
    emitStarLoop(c, result);
  } else if (op == '+' && simple) {
    insertNode(c, opSimplePlus, result);
  } else if (op == '+') {
    emitPlusLoop(c, result);
  } else {
    emitOptional(c, result);
  }
  ++c.parsePosition;
  if (isRepeatOperator(*c.parsePosition)) return fail(c, "nested *?+");
  return true;
}

bool parseBranch(Compiler& c, size_t& result, int& flags) {
  flags = 0;
  result = emitNode(c, opAlternative);
  bool first = true;
  size_t previous = 0;
  while (*c.parsePosition != '\0' && *c.parsePosition != '|' && *c.parsePosition != ')') {
    size_t piece = 0;
    int pieceFlags = 0;
    if (!parsePiece(c, piece, pieceFlags)) return false;
    flags |= pieceFlags & nonEmpty;
    if (first) {
      flags |= pieceFlags & startsWithRepeat;
    } else {
      linkChain(c, previous, piece);
    }
    previous = piece;
    first = false;
  }
  if (first) emitNode(c, opEmpty);
  return true;
}

void combineBranchFlags(int& flags, int branchFlags) {
  if (!(branchFlags & nonEmpty)) flags &= ~nonEmpty;
  flags |= branchFlags & startsWithRepeat;
}

// The top level, or a group after its opening parenthesis.
bool parseAlternatives(Compiler& c, bool isGroup, size_t& result, int& flags) {
  flags = nonEmpty;
  int group = 0;
  size_t groupNode = 0;
  if (isGroup) {
    if (c.nextGroup >= 10) return fail(c, "too many ()");
    group = c.nextGroup++;
    groupNode = emitNode(c, uint8_t(opGroupStart + group));
  }
  size_t firstBranch = 0;
  int branchFlags = 0;
  if (!parseBranch(c, firstBranch, branchFlags)) return false;
  size_t chain = isGroup ? groupNode : firstBranch;
  if (isGroup) linkChain(c, groupNode, firstBranch);
  combineBranchFlags(flags, branchFlags);
  while (*c.parsePosition == '|') {
    ++c.parsePosition;
    size_t branch = 0;
    if (!parseBranch(c, branch, branchFlags)) return false;
    linkChain(c, chain, branch);
    combineBranchFlags(flags, branchFlags);
  }
  size_t closing = emitNode(c, uint8_t(isGroup ? opGroupEnd + group : opEnd));
  linkChain(c, chain, closing);
  if (c.program) {
    const uint8_t* alternative = c.program + firstBranch;
    for (; alternative && *alternative == opAlternative; alternative = nextNode(alternative))
      linkOperand(c, alternative - c.program, closing);
  }
  if (isGroup) {
    if (*c.parsePosition != ')') return fail(c, "unmatched ()");
    ++c.parsePosition;
  } else if (*c.parsePosition != '\0') {
    return fail(c, *c.parsePosition == ')' ? "unmatched ()" : "junk on end");
  }
  result = chain;
  return true;
}

bool runPass(Compiler& c, int& flags) {
  emitByte(c, programMagic);
  size_t top = 0;
  return parseAlternatives(c, false, top, flags);
}

void deriveHints(CompiledPattern& compiled, int flags) {
  const uint8_t* first = compiled.program + 1;
  const uint8_t* after = nextNode(first);
  if (!after || *after != opEnd) return;
  const uint8_t* start = nodeOperand(first);
  if (*start == opLiteral) {
    compiled.firstChar = start[nodeHeaderSize];
  } else if (*start == opLineStart) {
    compiled.anchored = 1;
  }
  if (!(flags & startsWithRepeat)) return;
  size_t longest = 0;
  for (const uint8_t* node = start; node; node = nextNode(node)) {
    if (*node != opLiteral) continue;
    size_t length = std::strlen(operandString(node));
    if (length < longest) continue;
    longest = length;
    compiled.mustHave = operandString(node);
  }
  compiled.mustHaveLength = int16_t(longest);
}

}  // namespace

void CompiledPatternDeleter::operator()(CompiledPattern* pattern) const {
  pattern->~CompiledPattern();
  ::operator delete(pattern);
}

PatternHandle compilePattern(const char* pattern, PatternErrorReporter& errors) {
  if (!pattern) {
    errors.reportPatternError("NULL argument");
    return nullptr;
  }
  // Every syntax error is found before anything is allocated.
  Compiler sizing{pattern, 1, 0, nullptr, errors};
  int flags = 0;
  if (!runPass(sizing, flags)) return nullptr;
  if (sizing.emitted >= programLimit) {
    errors.reportPatternError("regexp too big");
    return nullptr;
  }
  void* block = errors.allocationFails()
                    ? nullptr
                    : ::operator new(sizeof(CompiledPattern) + sizing.emitted, std::nothrow);
  if (!block) {
    errors.reportPatternError("out of space");
    return nullptr;
  }
  PatternHandle compiled(new (block) CompiledPattern{});
  compiled->program = static_cast<uint8_t*>(block) + sizeof(CompiledPattern);
  compiled->programSize = int32_t(sizing.emitted);
  Compiler writing{pattern, 1, 0, compiled->program, errors};
  if (!runPass(writing, flags)) return nullptr;
  deriveHints(*compiled, flags);
  return compiled;
}
