#include "normal/interpreter.h"

#include <algorithm>

#include "editor.h"

namespace {

constexpr int escapeKey = 27;
constexpr int ctrl(char letter) {
  return letter & 0x1F;
}
constexpr int helpKey = 0x80;
constexpr int undoKey = 0x81;
constexpr int insertKey = 0x82;
constexpr int upKey = 0x84;
constexpr int downKey = 0x85;
constexpr int leftKey = 0x86;
constexpr int rightKey = 0x87;
constexpr int alternateFileKey = 0x88;
// `$` asks every following vertical move for the end of its line.
constexpr int32_t endOfLineColumn = 999;

// What one key hands on to a pending operator.
struct Call {
  int key;
  int32_t count;   // 0 for none
  int target = 0;  // the further key a motion read, 0 when it read none
};

int32_t steps(const Call& call) {
  return call.count > 0 ? call.count : 1;
}

enum class Kind {
  lineMotion,       // moves by whole lines
  inclusiveMotion,  // character-wise, the end character included
  exclusiveMotion,  // character-wise, the end character left out
  keepsOperator,    // a command after which a pending operator still applies
  cancelsOperator,  // a command that cancels a pending operator first
  operatorKey,
};

using Action = void (*)(Editor&, Call&);

struct CommandRow {
  int key;
  Kind kind;
  Action action;
};

LinePos& cursorOf(Editor& ed) {
  return ed.buffer.cursor;
}

void markStale(Editor& ed) {
  ed.cursorTracking.wantColumnStale = true;
}

int readByte(Editor& ed) {
  return nextKey(ed) & 0xFF;
}

// A stored position may lie past its line's end once the line got shorter.
LinePos keptInLine(LinePos p) {
  const int32_t length = lineLength(p.line);
  if (p.index >= length) p.index = length > 0 ? length - 1 : 0;
  return p;
}

// Motions.

// One bell per failed step. Once a step fails the rest fail too, so they
// ring at once, and no more of them than a count of the original 16-bit
// range could ask for: a huge count must not freeze the editor.
constexpr int32_t maxBells = 32767;

void stepWithBells(Editor& ed, const Call& call, bool (*step)(Editor&)) {
  const int32_t n = steps(call);
  for (int32_t i = 0; i < n; ++i) {
    if (step(ed)) continue;
    for (int32_t bell = std::min(n - i, maxBells); bell > 0; --bell) termBeep(ed);
    return;
  }
}

void moveLeft(Editor& ed, Call& call) {
  stepWithBells(ed, call, oneLeft);
}

void moveRight(Editor& ed, Call& call) {
  stepWithBells(ed, call, oneRight);
}

void moveDown(Editor& ed, Call& call) {
  if (!cursorDown(ed, steps(call))) termBeep(ed);
}

void moveUp(Editor& ed, Call& call) {
  if (!cursorUp(ed, steps(call))) termBeep(ed);
}

void downToFirstNonBlank(Editor& ed, Call& call) {
  moveDown(ed, call);
  toLineStart(ed, true);
}

void upToFirstNonBlank(Editor& ed, Call& call) {
  moveUp(ed, call);
  toLineStart(ed, true);
}

// The cursor line and count - 1 more: the motion of the doubled operators.
void wholeLines(Editor& ed, Call& call) {
  if (steps(call) > 1) cursorDown(ed, steps(call) - 1);
}

void gotoLine(Editor& ed, Call& call) {
  cursorOf(ed) = positionOfLine(ed, call.count);
}

// From `from`, down up to n lines, then to the first non-blank.
void windowLine(Editor& ed, LinePos from, int32_t n, bool down) {
  for (int32_t i = 0; i < n; ++i) {
    std::optional<LinePos> next = down ? nextLine(from) : prevLine(from);
    if (!next) break;
    from = *next;
  }
  cursorOf(ed) = from;
  toLineStart(ed, true);
}

void windowTop(Editor& ed, Call& call) {
  windowLine(ed, ed.buffer.screenTop, call.count, true);
}

void windowMiddle(Editor& ed, Call&) {
  windowLine(ed, ed.buffer.screenTop, ed.term.rows / 2, true);
}

void windowBottom(Editor& ed, Call& call) {
  const TextBuffer& b = ed.buffer;
  // A top line too tall for the window is the only line it holds.
  Line* last =
      b.screenBottom.line == b.screenTop.line ? b.screenTop.line : b.screenBottom.line->prev;
  windowLine(ed, LinePos{last, 0}, call.count, false);
}

void lineStart(Editor& ed, Call&) {
  toLineStart(ed, false);
}

void firstNonBlank(Editor& ed, Call&) {
  toLineStart(ed, true);
}

void lineEnd(Editor& ed, Call&) {
  toLineEnd(ed);
  ed.cursorTracking.wantColumn = endOfLineColumn;
  ed.cursorTracking.wantColumnStale = false;
}

void toColumn(Editor& ed, Call& call) {
  toLineStart(ed, false);
  if (call.count > 0) cursorOf(ed) = advanceToColumn(ed, cursorOf(ed), call.count - 1);
  ed.cursorTracking.wantColumn = call.count - 1;
  ed.cursorTracking.wantColumnStale = false;
}

using WordMotion = std::optional<LinePos> (*)(Editor&, const LinePos&, bool);

void wordSteps(Editor& ed, Call& call, WordMotion motion) {
  markStale(ed);
  const bool big = call.key >= 'A' && call.key <= 'Z';
  for (int32_t i = 0; i < steps(call); ++i) {
    std::optional<LinePos> p = motion(ed, cursorOf(ed), big);
    if (!p) {
      termBeep(ed);
      return;
    }
    cursorOf(ed) = *p;
  }
}

void wordForward(Editor& ed, Call& call) {
  wordSteps(ed, call, nextWordStart);
}
void wordBack(Editor& ed, Call& call) {
  wordSteps(ed, call, prevWordStart);
}
void wordEndMotion(Editor& ed, Call& call) {
  wordSteps(ed, call, wordEnd);
}

void findChar(Editor& ed, Call& call) {
  markStale(ed);
  call.target = readByte(ed);
  if (call.target == escapeKey) return;
  const Direction d =
      (call.key == 'f' || call.key == 't') ? Direction::forward : Direction::backward;
  const bool till = call.key == 't' || call.key == 'T';
  if (!searchChar(ed, call.target, d, till)) termBeep(ed);
}

void repeatFind(Editor& ed, Call& call) {
  markStale(ed);
  if (!repeatCharSearch(ed, call.key == ',')) termBeep(ed);
}

void matchBracket(Editor& ed, Call&) {
  std::optional<LinePos> match = findMatchingBracket(ed);
  if (!match) {
    termBeep(ed);
    return;
  }
  markStale(ed);
  setPreviousContext(ed);
  cursorOf(ed) = *match;
}

// Only the keys of f, F, t and T are targets: a repeat of d]] records d and
// one bracket and takes the second from the keys that follow.
void section(Editor& ed, Call& call) {
  markStale(ed);
  if (readByte(ed) != call.key) termBeep(ed);
  if (!findSection(ed, call.key == '[' ? Direction::backward : Direction::forward)) termBeep(ed);
}

// Marked after the search: the search updates the cursor before it moves,
// which would take up the mark at the old position.
void searchAgainMotion(Editor& ed, Call& call) {
  repeatSearch(ed, call.key == 'N');
  markStale(ed);
}

// Quote goes to the mark's line, backquote to its character. The mark name
// is not a target: a repeat takes it from the keys that follow.
void markJump(Editor& ed, Call& call) {
  markStale(ed);
  std::optional<LinePos> mark = getMark(ed, readByte(ed));
  if (!mark) {
    termBeep(ed);
    return;
  }
  const LinePos target = keptInLine(*mark);
  setPreviousContext(ed);
  cursorOf(ed) = target;
  if (call.key == '\'') toLineStart(ed, true);
}

// With delete or change pending, `.` covers count characters.
void characters(Editor& ed, Call& call) {
  markStale(ed);
  for (int32_t i = 1; i < steps(call); ++i) {
    if (!oneRight(ed)) break;
  }
}

// Operators.

Operator operatorFor(int key) {
  switch (key) {
    case 'd':
      return Operator::deleteOp;
    case 'y':
      return Operator::yank;
    case 'c':
      return Operator::change;
    case '<':
      return Operator::shiftLeft;
    default:
      return Operator::shiftRight;
  }
}

void operatorKey(Editor& ed, Call& call) {
  Interpreter& in = ed.interpreter;
  const Operator op = operatorFor(call.key);
  if (in.pendingOperator == op) {
    if (op == Operator::change) {
      cancelOperator(ed);
      stuffInput(ed, "0c$");
      return;
    }
    in.motionLinewise = true;
    wholeLines(ed, call);
    return;
  }
  if (call.count != 0) in.operatorCount = call.count;
  in.operatorStart = cursorOf(ed);
  in.pendingOperator = op;
}

void applyOperator(Editor& ed, const Call& call) {
  switch (ed.interpreter.pendingOperator) {
    case Operator::deleteOp:
      deleteOperator(ed, call.key, call.target, call.count);
      break;
    case Operator::change:
      changeOperator(ed, call.key, call.target, call.count);
      break;
    case Operator::yank:
      yankOperator(ed);
      break;
    case Operator::shiftLeft:
      shiftOperator(ed, '<', call.key, call.target, call.count);
      break;
    case Operator::shiftRight:
      shiftOperator(ed, '>', call.key, call.target, call.count);
      break;
    case Operator::none:
      break;
  }
}

// Window and screen commands.

// The queued keys draw the cleared window again; a pending operator is
// applied first, and a change then takes them as text: it gets the window
// drawn now.
void clearForPage(Editor& ed) {
  clearScreen(ed);
  if (ed.interpreter.pendingOperator != Operator::none) updateScreen(ed);
}

void pageForward(Editor& ed, Call&) {
  clearForPage(ed);
  stuffInput(ed, "Lz\nM");
}

void pageBackward(Editor& ed, Call&) {
  clearForPage(ed);
  stuffInput(ed, "Hz-M");
}

int32_t scrollAmount(Editor& ed, const Call& call) {
  int32_t& scroll = ed.params[param::scroll];
  if (call.count > 0) scroll = std::min(call.count, ed.term.rows - 1);
  return scroll;
}

void halfPageDown(Editor& ed, Call& call) {
  const int32_t n = scrollAmount(ed, call);
  scrollWindowDown(ed, n);
  cursorDown(ed, n);
  updateScreen(ed);
}

void halfPageUp(Editor& ed, Call& call) {
  const int32_t n = scrollAmount(ed, call);
  scrollWindowUp(ed, n);
  cursorUp(ed, n);
  updateScreen(ed);
}

void lineDown(Editor& ed, Call& call) {
  scrollWindowDown(ed, steps(call));
  updateScreen(ed);
}

// The cursor stays inside the window: a line pushed out at the bottom takes
// it up to the last line still shown whole.
void lineUp(Editor& ed, Call& call) {
  scrollWindowUp(ed, steps(call));
  updateScreen(ed);
  TextBuffer& b = ed.buffer;
  bool moved = false;
  while (b.cursor.line != b.screenTop.line && b.cursor.line->key >= b.screenBottom.line->key) {
    b.cursor = LinePos{b.cursor.line->prev, 0};
    moved = true;
  }
  if (moved) b.cursor = advanceToColumn(ed, b.cursor, ed.cursorTracking.wantColumn);
}

// The top line that puts the cursor's line `rows` screen rows down, or as
// near as the lines above allow.
LinePos topFor(Editor& ed, int32_t rows) {
  LinePos top{cursorOf(ed).line, 0};
  int32_t total = 0;
  for (Line* line = top.line; total < rows && line != nullptr; line = line->prev) {
    top = LinePos{line, 0};
    total += lineRows(ed, top);
  }
  return top;
}

void placeWindow(Editor& ed, Call&) {
  const int k = readByte(ed);
  if (k == '\n' || k == '\r') {
    ed.buffer.screenTop = LinePos{cursorOf(ed).line, 0};
  } else if (k == '.') {
    ed.buffer.screenTop = topFor(ed, ed.term.rows / 2);
  } else if (k == '-') {
    ed.buffer.screenTop = topFor(ed, ed.term.rows - 1);
  } else {
    termBeep(ed);
    return;
  }
  updateScreen(ed);
}

void redraw(Editor& ed, Call&) {
  redrawScreen(ed);
}

void fileInfo(Editor& ed, Call&) {
  showFileInfo(ed);
}

void help(Editor& ed, Call&) {
  if (showHelp(ed)) redrawScreen(ed);
}

void markSet(Editor& ed, Call&) {
  if (!setMark(ed, readByte(ed))) termBeep(ed);
}

// The commands that change the text, enter insert mode, or leave.

void insert(Editor& ed, Call& call) {
  insertCommand(ed, call.key);
}
void deleteCharacters(Editor& ed, Call&) {
  deleteCharCommand(ed);
}
void deleteBack(Editor& ed, Call&) {
  deleteBackCommand(ed);
}
void replace(Editor& ed, Call&) {
  replaceCommand(ed);
}
void toggleCase(Editor& ed, Call&) {
  toggleCaseCommand(ed);
}
void join(Editor& ed, Call&) {
  joinCommand(ed);
}
void queued(Editor& ed, Call& call) {
  queuedCommand(ed, call.key);
}
void put(Editor& ed, Call& call) {
  putText(ed, call.key == 'p' ? Direction::forward : Direction::backward);
}
void repeat(Editor& ed, Call&) {
  repeatCommand(ed);
}
void undo(Editor& ed, Call&) {
  undoCommand(ed);
}
void colonLine(Editor& ed, Call& call) {
  doColonCommand(ed, call.key, nullptr);
}
void tagWord(Editor& ed, Call&) {
  tagWordCommand(ed);
}
void alternateFile(Editor& ed, Call&) {
  alternateFileCommand(ed);
}
void writeAndLeave(Editor& ed, Call&) {
  zCommand(ed);
}

constexpr CommandRow commandTable[] = {
    {'h', Kind::exclusiveMotion, moveLeft},
    {ctrl('H'), Kind::exclusiveMotion, moveLeft},
    {leftKey, Kind::exclusiveMotion, moveLeft},
    {'l', Kind::exclusiveMotion, moveRight},
    {' ', Kind::exclusiveMotion, moveRight},
    {rightKey, Kind::exclusiveMotion, moveRight},
    {'j', Kind::lineMotion, moveDown},
    {ctrl('N'), Kind::lineMotion, moveDown},
    {downKey, Kind::lineMotion, moveDown},
    {'k', Kind::lineMotion, moveUp},
    {ctrl('P'), Kind::lineMotion, moveUp},
    {upKey, Kind::lineMotion, moveUp},
    {'+', Kind::lineMotion, downToFirstNonBlank},
    {'\r', Kind::lineMotion, downToFirstNonBlank},
    {'\n', Kind::lineMotion, downToFirstNonBlank},
    {'-', Kind::lineMotion, upToFirstNonBlank},
    {'_', Kind::lineMotion, wholeLines},
    {'G', Kind::lineMotion, gotoLine},
    {'H', Kind::lineMotion, windowTop},
    {'M', Kind::lineMotion, windowMiddle},
    {'L', Kind::lineMotion, windowBottom},
    {'0', Kind::inclusiveMotion, lineStart},
    {'^', Kind::inclusiveMotion, firstNonBlank},
    {'$', Kind::inclusiveMotion, lineEnd},
    {'|', Kind::inclusiveMotion, toColumn},
    {'w', Kind::exclusiveMotion, wordForward},
    {'W', Kind::exclusiveMotion, wordForward},
    {'b', Kind::exclusiveMotion, wordBack},
    {'B', Kind::exclusiveMotion, wordBack},
    {'e', Kind::inclusiveMotion, wordEndMotion},
    {'E', Kind::inclusiveMotion, wordEndMotion},
    {'f', Kind::inclusiveMotion, findChar},
    {'F', Kind::inclusiveMotion, findChar},
    {'t', Kind::inclusiveMotion, findChar},
    {'T', Kind::inclusiveMotion, findChar},
    {';', Kind::inclusiveMotion, repeatFind},
    {',', Kind::inclusiveMotion, repeatFind},
    {'%', Kind::inclusiveMotion, matchBracket},
    {'[', Kind::lineMotion, section},
    {']', Kind::lineMotion, section},
    {'n', Kind::exclusiveMotion, searchAgainMotion},
    {'N', Kind::exclusiveMotion, searchAgainMotion},
    {'\'', Kind::lineMotion, markJump},
    {'`', Kind::inclusiveMotion, markJump},
    {'.', Kind::inclusiveMotion, characters},  // only with delete or change pending

    {'d', Kind::operatorKey, operatorKey},
    {'y', Kind::operatorKey, operatorKey},
    {'c', Kind::operatorKey, operatorKey},
    {'<', Kind::operatorKey, operatorKey},
    {'>', Kind::operatorKey, operatorKey},

    {ctrl('F'), Kind::keepsOperator, pageForward},   // queues "Lz\nM"
    {ctrl('B'), Kind::keepsOperator, pageBackward},  // queues "Hz-M"
    {ctrl('D'), Kind::cancelsOperator, halfPageDown},
    {ctrl('U'), Kind::cancelsOperator, halfPageUp},
    {ctrl('E'), Kind::cancelsOperator, lineDown},
    {ctrl('Y'), Kind::cancelsOperator, lineUp},
    {'z', Kind::cancelsOperator, placeWindow},
    {ctrl('L'), Kind::cancelsOperator, redraw},
    {ctrl('G'), Kind::cancelsOperator, fileInfo},
    {helpKey, Kind::cancelsOperator, help},
    {'m', Kind::cancelsOperator, markSet},

    {'a', Kind::cancelsOperator, insert},
    {'A', Kind::cancelsOperator, insert},
    {'i', Kind::cancelsOperator, insert},
    {'I', Kind::cancelsOperator, insert},
    {insertKey, Kind::cancelsOperator, insert},
    {'o', Kind::cancelsOperator, insert},
    {'O', Kind::cancelsOperator, insert},
    {'x', Kind::cancelsOperator, deleteCharacters},  // queues count, "d."
    {'X', Kind::cancelsOperator, deleteBack},
    {'r', Kind::cancelsOperator, replace},
    {'~', Kind::cancelsOperator, toggleCase},  // queues "r", the other case, "l"
    {'J', Kind::cancelsOperator, join},
    {'s', Kind::keepsOperator, queued},  // queues count, "c."
    {'D', Kind::keepsOperator, queued},  // queues "d$"
    {'C', Kind::keepsOperator, queued},  // queues "c$"
    {'Y', Kind::keepsOperator, queued},  // queues count, "yy"
    {'p', Kind::keepsOperator, put},
    {'P', Kind::keepsOperator, put},
    {'u', Kind::cancelsOperator, undo},
    {undoKey, Kind::cancelsOperator, undo},
    {':', Kind::cancelsOperator, colonLine},
    {'/', Kind::cancelsOperator, colonLine},
    {'?', Kind::cancelsOperator, colonLine},
    {ctrl(']'), Kind::cancelsOperator, tagWord},               // queues ":ta ", the word, "\n"
    {alternateFileKey, Kind::cancelsOperator, alternateFile},  // queues ":e #\n"
    {'Z', Kind::keepsOperator, writeAndLeave},
};

constexpr CommandRow repeatRow{'.', Kind::cancelsOperator, repeat};

const CommandRow* findRow(Operator pending, int key) {
  if (pending == Operator::change && (key == 'w' || key == 'W')) key = key == 'w' ? 'e' : 'E';
  if (key == '.' && pending != Operator::deleteOp && pending != Operator::change) return &repeatRow;
  for (const CommandRow& row : commandTable) {
    if (row.key == key) return &row;
  }
  return nullptr;
}

void setMotionFlags(Interpreter& in, Kind kind) {
  if (kind == Kind::lineMotion) {
    in.motionLinewise = true;
  } else if (kind == Kind::inclusiveMotion || kind == Kind::exclusiveMotion) {
    in.motionLinewise = false;
    in.motionInclusive = kind == Kind::inclusiveMotion;
  }
}

}  // namespace

void normalCommand(Editor& ed, int key) {
  Interpreter& in = ed.interpreter;
  const bool wasPending = in.pendingOperator != Operator::none;
  // The count typed before the operator wins over one typed after it.
  if (wasPending && in.operatorCount != 0) ed.loop.commandCount = in.operatorCount;
  if (!wasPending) in.operatorCount = 0;
  Call call{key & 0xFF, ed.loop.commandCount};
  const CommandRow* row = findRow(in.pendingOperator, call.key);
  if (row == nullptr) {
    cancelOperator(ed);
    termBeep(ed);
    return;
  }
  if (row->kind == Kind::cancelsOperator) cancelOperator(ed);
  setMotionFlags(in, row->kind);
  in.skipEndRule = false;
  row->action(ed, call);
  if (wasPending && in.pendingOperator != Operator::none && !in.skipEndRule) {
    applyOperator(ed, call);
    in.pendingOperator = Operator::none;
  }
}

bool oneRight(Editor& ed) {
  markStale(ed);
  LinePos p = cursorOf(ed);
  if (incPos(p) != 0) return false;
  cursorOf(ed) = p;
  return true;
}

bool oneLeft(Editor& ed) {
  markStale(ed);
  LinePos p = cursorOf(ed);
  if (decPos(p) != 0) return false;
  cursorOf(ed) = p;
  return true;
}

void toLineStart(Editor& ed, bool skipBlanks) {
  cursorOf(ed).index = 0;
  if (skipBlanks) {
    while (isBlank(charAt(cursorOf(ed))) && oneRight(ed)) {
    }
  }
  markStale(ed);
}

void toLineEnd(Editor& ed) {
  markStale(ed);
  LinePos& cursor = cursorOf(ed);
  // From the line end itself a step right goes nowhere.
  if (charAt(cursor) != 0) cursor.index = lineLength(cursor.line) - 1;
}

void cancelOperator(Editor& ed) {
  ed.interpreter.pendingOperator = Operator::none;
}
