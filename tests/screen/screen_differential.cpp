/*
 * Tests the editor's screen with random sessions: files and keys made from a seed are run once on
 * the full terminal profile and once on the plain one. Before each key is read, the bytes sent so
 * far go to a model of a terminal, whose rows and cursor are checked against a fresh redraw by the
 * editor and against a layout worked out here from the rules. The two runs are then compared wait
 * by wait, with their end status, final text and files. A failing session can be shortened while
 * it still fails the same kind of check, and described as a scenario to replay.
 */
#include "screen/screen_differential.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <utility>

#include "editor.h"
#include "support/screen_model.h"
#include "support/test_platform.h"

namespace differential {

namespace {

constexpr int columns = 80;
constexpr int fileInfoKey = 7;  // Ctrl-G
constexpr const char* returnPrompt = "Press RETURN to continue";
// The file the last key writes, which no other key names.
constexpr const char* finalFile = "out.txt";

// The same numbers from the same seed on every machine, which the standard
// distributions do not promise.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  // The state advances by a fixed step and the result is mixed from a copy of it, as in
  // SplitMix64. Unsigned arithmetic wraps by definition, so the sequence depends on the seed
  // alone.
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1; n must be above 0, since the remainder by 0 is undefined. The lists and
  // strings picked from must therefore not be empty.
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  template <class T>
  const T& pick(const std::vector<T>& items) {
    return items[static_cast<size_t>(below(static_cast<int>(items.size())))];
  }
  char pickChar(const std::string& chars) {
    return chars[static_cast<size_t>(below(chars.size()))];
  }

 private:
  uint64_t state_;
};

// ---- Files --------------------------------------------------------------

const std::vector<std::string> vocabulary = {
    "alpha", "beta", "gamma", "delta", "x", "foo_bar", "Mixed", "UP",  "(a)",  "[b]",
    "{c}",   "12",   "3.5",   ";",     ",", "if",      "end.",  "a.b", "then", "Q"};

// Words and blanks filling exactly that many cells.
std::string words(Random& r, int cells) {
  std::string s;
  while (static_cast<int>(s.size()) < cells) {
    if (!s.empty()) s += r.chance(10) ? "  " : " ";
    s += r.pick(vocabulary);
  }
  // The loop may run past the wanted width by part of a word, and this cuts it back. Each
  // character used here takes one cell, so bytes and cells agree; a width of 0 gives an empty
  // string.
  s.resize(static_cast<size_t>(cells));
  return s;
}

// A line of exactly one row, in the ways a row can end: a letter, a tab
// from the middle of the last tab stop or from its last cell, a control
// byte's second cell, DEL's last.
std::string fullRow(Random& r) {
  // The widths add up to 80 with tab stops of 8 and list off: 72 + 8 and 79 + 1 for the tabs, 78 +
  // 2 for "^A", 75 + 5 for "[DEL]", and ten tabs of 8. After a change of tabstop in a session the
  // same lines end elsewhere in the row.
  switch (r.below(6)) {
    case 0:
      return words(r, columns);
    case 1:
      return words(r, columns - 8) + "\t";
    case 2:
      return words(r, columns - 1) + "\t";
    case 3:
      return words(r, columns - 2) + "\x01";
    case 4:
      return words(r, columns - 5) + "\x7f";
    default:
      return std::string(columns / 8, '\t');
  }
}

// A line as tall as the whole text area of 25 rows, exactly.
std::string fullScreen(Random& r) {
  // 24 rows of 80 make 1920 cells. In the tab case 1918 letters leave the tab two cells before the
  // next stop, which is 1920 again.
  constexpr int cells = 24 * columns;
  switch (r.below(3)) {
    case 0:
      return words(r, cells);
    case 1:
      return words(r, cells - 2) + "\t";
    default:
      return words(r, cells - columns) + fullRow(r);
  }
}

std::string withTabs(Random& r) {
  std::string s;
  // One to five pieces, each followed by one to three tabs. A long piece has 76 to 79 cells, so as
  // the first piece it puts its tab in the row's last four columns.
  const int pieces = 1 + r.below(5);
  for (int i = 0; i < pieces; ++i) {
    // Tabs that start in a row's last cells.
    s += r.chance(30) ? words(r, columns - 4 + r.below(4)) : words(r, r.below(12));
    s += std::string(static_cast<size_t>(1 + r.below(3)), '\t');
  }
  if (r.chance(50)) s += words(r, r.below(20));
  return s;
}

std::string withControls(Random& r) {
  // Byte 0 is not among them: the buffer's lines end at a zero, so it could not stand in a line.
  const std::string controls = "\x01\x02\x08\x0c\x1b\x1f\x7f";
  std::string s = words(r, r.below(30));
  const int n = 1 + r.below(6);
  for (int i = 0; i < n; ++i) {
    s += r.pickChar(controls);
    s += words(r, r.below(20));
  }
  return s;
}

std::string generateLine(Random& r) {
  static const std::vector<std::string> code = {"{",       "}",      "int f(a[1], (b)) {",
                                                "  g(x);", "([{}])", "} else {",
                                                "\t}",     "   ",    "\tindented then"};
  // The number of cases a kind has is its weight in twentieths: two for empty lines, two for lines
  // of exactly one row, one for a line that fills the screen.
  switch (r.below(20)) {
    case 0:
    case 1:
      return "";
    case 2:
    case 3:
    case 4:
    case 5:
      return words(r, 1 + r.below(40));
    case 6:
      return words(r, 60 + r.below(20));
    case 7:
    case 8:
      return fullRow(r);
    case 9:
      return words(r, columns + 1 + r.below(4 * columns));
    case 10:
      return fullScreen(r);
    case 11:
      // Taller than any text area of 25 rows.
      return r.chance(30) ? words(r, 2003) : words(r, 24 * columns + 1 + r.below(2000));
    case 12:
    case 13:
      return withTabs(r);
    case 14:
      return withControls(r);
    case 15:
    case 16:
      return r.pick(code);
    default:
      return words(r, r.below(70));
  }
}

GeneratedFile generateFile(Random& r, const std::string& name, int mostLines) {
  GeneratedFile f;
  f.name = name;
  // One file in ten has at most two lines, so that empty and nearly empty buffers come up often;
  // the others have from none up to mostLines.
  const int n = r.chance(10) ? r.below(3) : r.below(mostLines + 1);
  for (int i = 0; i < n; ++i) f.lines.push_back(generateLine(r));
  f.crlf = r.chance(30);
  f.lastLineEnd = !r.chance(25);
  // A byte with the top bit, which the read clears: a lossy read.
  if (n > 0 && r.chance(3)) f.lines[static_cast<size_t>(r.below(n))] += "\xE9";
  return f;
}

// ---- Keys ---------------------------------------------------------------

std::string count(Random& r) {
  // Seven commands in ten go without a count. The rest mostly get a small one, and one in twenty
  // of them gets 100 to 9999, more than the lines of a generated file.
  if (!r.chance(30)) return "";
  if (r.chance(5)) return std::to_string(100 + r.below(9900));
  return std::to_string(1 + r.below(r.chance(70) ? 9 : 40));
}

// What insert mode gets: text, tabs, control bytes, line breaks, backspaces.
std::string insertText(Random& r) {
  const std::string plain = "abcdefghijklmnopqrstuvwxyz     ABQ.,;0123456789";
  // No branch here produces Escape, so the text does not contain the key that ends insert mode;
  // the callers add it where they want it.
  const std::string controls =
      "\x01\x02\x03\x05\x06\x07\x0b\x0c\x0e\x0f\x10\x11\x12\x14\x15\x16"
      "\x17\x18\x19\x1a\x1c\x1d\x1e\x1f\x7f";
  // Most insertions are under 16 steps; the 8 percent that are longer, 40 to 239 steps, make a
  // line wrap or grow while it is being typed.
  const int n = r.chance(8) ? 40 + r.below(200) : r.below(16);
  std::string s;
  for (int i = 0; i < n; ++i) {
    const int k = r.below(100);
    if (k < 60) {
      s += r.pickChar(plain);
    } else if (k < 70) {
      s += '\t';
    } else if (k < 75) {
      s += r.pickChar(controls);
    } else if (k < 80) {
      s += '\b';
    } else if (k < 84) {
      s += '\r';
    } else if (k < 92) {
      s += r.pickChar("()[]{}");
    } else if (k < 94) {
      s += '\x04';  // Ctrl-D takes back a character too
    } else if (k < 95) {
      s += '\xE9';
    } else {
      s += words(r, 1 + r.below(10));
    }
  }
  return s;
}

std::string motion(Random& r) {
  // Keys listed twice, such as j, k, w and G, are picked twice as often.
  static const std::vector<std::string> keys = {
      "h",  "j",  "k",  "l",  "w",  "b",    "e",    "W",    "B",    "E",    "0",    "^",
      "$",  "|",  "+",  "-",  "_",  "G",    "H",    "M",    "L",    "%",    ";",    ",",
      "n",  "N",  "\r", " ",  "\b", "\x0e", "\x10", "\x84", "\x85", "\x86", "\x87", "''",
      "``", "'a", "`a", "[[", "]]", "j",    "k",    "G",    "w",    "\n"};
  if (r.chance(10)) return count(r) + r.pickChar("fFtT") + r.pickChar("abexyz(){}[];. \t");
  return count(r) + r.pick(keys);
}

std::string scroll(Random& r) {
  static const std::vector<std::string> keys = {"\x05", "\x19", "\x04", "\x15", "\x06", "\x02",
                                                "z\r",  "z.",   "z-",   "zx",   "\x0c", "\x05"};
  return count(r) + r.pick(keys);
}

std::string operatorCommand(Random& r) {
  // The letter's repetition is its weight: d comes up four times in nine, y twice, the others once
  // each.
  const char op = r.pickChar("ddddcyy<>");
  std::string s = count(r) + op;
  if (r.chance(30)) {
    s += op;
  } else if (r.chance(10)) {
    s += r.pickChar("/?") + r.pick(vocabulary) + "\r";
  } else {
    s += motion(r);
  }
  // Of these operators c alone goes on into insert mode, so it alone needs text and an Escape;
  // after the others the same characters would be commands.
  if (op == 'c') s += insertText(r) + "\x1b";
  return s;
}

std::string smallChange(Random& r) {
  switch (r.below(14)) {
    case 0:
      return count(r) + "x";
    case 1:
      return "X";
    case 2:
      return "D";
    case 3:
      return "C" + insertText(r) + "\x1b";
    case 4:
      return count(r) + "s" + insertText(r) + "\x1b";
    case 5:
      return std::string("r") + r.pickChar("ab\r\n\t\x01\x1b.");
    case 6:
      return "~";
    case 7:
      return "J";
    case 8:
      return r.chance(50) ? "p" : "P";
    case 9:
      return count(r) + "Y";
    case 10:
      return count(r) + ".";
    case 11:
      return r.chance(90) ? "u" : "\x81";
    default:
      return count(r) + "x";
  }
}

std::string insertCommand(Random& r) {
  static const std::vector<std::string> keys = {"i", "a", "A", "I", "o", "O", "\x82", "i", "a"};
  // One time in twenty the Escape is missing, and the keys of the following actions are then typed
  // as text until one of them contains it.
  return r.pick(keys) + insertText(r) + (r.chance(95) ? "\x1b" : "");
}

std::string search(Random& r) {
  static const std::vector<std::string> patterns = {
      "alpha", "a.p", "^{", "x*", "[ab]c", "\\<be", "a$", "", "}", "\t", "Q", "then", "(a)", "$"};
  const std::string start(1, r.pickChar("//?"));
  // Two of the backspaces erase the letters and the third leaves the search itself.
  if (r.chance(10)) return start + "ab\b\b\b";  // erased, then abandoned
  if (r.chance(5)) return start + "beta@" + r.pick(patterns) + "\r";
  return start + r.pick(patterns) + "\r";
}

std::string setLines(Random& r) {
  static const std::vector<int> values = {2,  3,  4,  5,  8,  12, 20, 24,
                                          25, 26, 30, 40, 60, 99, 1,  100};
  return ":set lines=" + std::to_string(r.pick(values)) + "\r";
}

std::string colonCommand(Random& r) {
  // Commands that show a listing end in a second RETURN, which answers the prompt that follows the
  // listing.
  static const std::vector<std::string> commands = {":$\r",
                                                    ":.+3\r",
                                                    ":.=\r",
                                                    ":$=\r",
                                                    ":f\r",
                                                    ":set list\r",
                                                    ":set nolist\r",
                                                    ":set sm\r",
                                                    ":set nosm\r",
                                                    ":set mo\r",
                                                    ":set nomo\r",
                                                    ":set all\r\r",
                                                    ":set\r\r",
                                                    ":w\r",
                                                    ":w w1.txt\r",
                                                    ":1,3w w2.txt\r",
                                                    ":r g.txt\r",
                                                    ":e g.txt\r",
                                                    ":e!\r",
                                                    ":e #\r",
                                                    ":version\r",
                                                    ":xyz\r",
                                                    ":\b",
                                                    ":abc@2\r",
                                                    ":'a\r",
                                                    ":1\r",
                                                    ":set nowrapscan\r",
                                                    ":set scroll=5\r",
                                                    ":.-2\r"};
  // Four cases in ten are made on the spot, with a random address, tab stop, screen height or
  // overlong line; the other six take a fixed command.
  switch (r.below(10)) {
    case 0:
      return ":" + std::to_string(r.below(60)) + "\r";
    case 1:
      return ":set ts=" + std::to_string(r.pick(std::vector<int>{1, 2, 3, 4, 5, 7, 8, 16, 32})) +
             "\r";
    case 2:
      return setLines(r);
    case 3:
      // Longer than the bottom row.
      return ":" + words(r, 70 + r.below(40)) + "\r";
    default:
      return r.pick(commands);
  }
}

std::string action(Random& r) {
  // One draw from 0 to 99 is compared with rising bounds, so each kind's share is the distance
  // between its bound and the one before: 9 percent for Ctrl-G, 26 for motions, 9 for scrolling,
  // and so on. Ctrl-G is frequent because its message is itself checked against the cursor's line.
  const int k = r.below(100);
  if (k < 9) return "\x07";
  if (k < 35) return motion(r);
  if (k < 44) return scroll(r);
  if (k < 56) return operatorCommand(r);
  if (k < 68) return smallChange(r);
  if (k < 80) return insertCommand(r);
  if (k < 82) return std::string("m") + r.pickChar("abz");
  if (k < 87) return search(r);
  if (k < 97) return colonCommand(r);
  if (k < 98) return std::string("\x80") + r.pickChar(" q") + " ";
  return std::string(1, r.pickChar("\x1b\x1d\x1eQgv\x1b"));
}

// ---- The screen a redraw shows, and a model of it -----------------------

std::string trimRight(std::string s) {
  // For a string of blanks npos + 1 wraps to 0 and everything is erased.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Rows are compared whole, blanks included.
std::string fullRow(std::string s) {
  // Pads a short row with blanks and cuts a long one, so that rows of any origin compare cell by
  // cell. It is an overload, unrelated to the generator of the same name.
  s.resize(columns, ' ');
  return s;
}

// The text area a redraw would show now; the editor's own state is left as
// it was.
std::vector<std::string> freshRedraw(Editor& ed) {
  // buildScreen writes into nextScreen and screenBottom, which the editor still needs for its next
  // update. Both are saved here and put back below; otherwise checking the screen would change
  // what is drawn later.
  const std::vector<char> next = ed.screen.nextScreen;
  const LinePos bottom = ed.buffer.screenBottom;
  buildScreen(ed);
  std::vector<std::string> rows;
  rows.reserve(static_cast<size_t>(ed.term.rows));
  for (int r = 0; r < ed.term.rows - 1; ++r) {
    // The image is one block of rows of 80 bytes without ends between them, so a row is found by
    // its offset. The bottom row is left out, as it is not text.
    rows.emplace_back(ed.screen.nextScreen.data() + r * columns, columns);
  }
  ed.screen.nextScreen = next;
  ed.buffer.screenBottom = bottom;
  return rows;
}

// A line's cells, and where each byte's cells start (the line end's too)
// when asked for.
struct DisplayLine {
  std::string cells;
  std::vector<int64_t> start;
};

DisplayLine displayLine(const char* text, bool list, int tabstop, bool starts) {
  DisplayLine d;
  for (const char* p = text; *p != '\0'; ++p) {
    const auto ch = static_cast<unsigned char>(*p);
    if (starts) d.start.push_back(static_cast<int64_t>(d.cells.size()));
    if (ch == '\t' && !list) {
      // Fills up to the next stop: at cell 10 with stops of 8 a tab takes 6 cells. With list on a
      // tab skips this branch and comes out as "^I" among the control bytes.
      d.cells.append(static_cast<size_t>(tabstop - static_cast<int>(d.cells.size() % tabstop)),
                     ' ');
    } else if (ch >= 128) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", ch);
      d.cells += hex;
    } else if (ch == '\n') {
      d.cells += "[ERROR]";
    } else if (ch == 127) {
      d.cells += "[DEL]";
    } else if (ch < 32) {
      d.cells += '^';
      // Adding 64 turns byte 1 into 'A', so it shows as "^A".
      d.cells += static_cast<char>(ch + 64);
    } else {
      d.cells += static_cast<char>(ch);
    }
  }
  // The line end gets an entry too, asked for or not. With starts on there is thus one entry more
  // than bytes, and a cursor on the end, or the byte after a tab, can be looked up without a
  // further test.
  d.start.push_back(static_cast<int64_t>(d.cells.size()));
  // The mark follows the last entry, so a cursor at the line's end lies on the "$".
  if (list) d.cells += '$';
  return d;
}

int64_t rowsOf(const DisplayLine& d) {
  // An empty line still takes a row, hence the floor of 1; beyond that the cells are rounded up,
  // 80 to 1 row and 81 to 2.
  return std::max<int64_t>(1, (static_cast<int64_t>(d.cells.size()) + columns - 1) / columns);
}

struct ModelScreen {
  std::vector<std::string> rows;
  std::vector<int32_t> lineOfRow;  // the number of the line a row shows; 0 past the end
  bool cursorShown = false;
  int64_t cursorRow = 0;
  int64_t cursorCol = 0;
  // Worked out only when the cursor's line is not among the lines laid out; it tells whether the
  // line could have been shown at all.
  bool cursorLineFits = true;
};

// The cell the buffer's cursor lies on: a character's first cell, a tab's
// last in normal mode (its first in insert mode or as "^I").
int64_t cursorCell(const Editor& ed, const DisplayLine& d) {
  const LinePos& cursor = ed.buffer.cursor;
  const bool tab = cursor.line->text[cursor.index] == '\t';
  const auto at = static_cast<size_t>(cursor.index);
  if (tab && ed.params[param::list] == 0 && ed.loop.state == EditorState::normal) {
    // The last cell of a tab is the one before the next byte's first cell. A tab is never the line
    // end, so that next entry exists.
    return d.start[at + 1] - 1;
  }
  return d.start[at];
}

// The window laid out from the rules: lines from the window's top, an "@"
// row for each row left when a line does not fit, a "~" row past the end.
ModelScreen modelScreen(const Editor& ed) {
  const TextBuffer& b = ed.buffer;
  const bool list = ed.params[param::list] != 0;
  const int tabstop = ed.params[param::tabstop];
  const int textRows = ed.term.rows - 1;
  ModelScreen m;
  m.rows.reserve(static_cast<size_t>(textRows));
  int32_t number = countLines(b.fileStart, b.screenTop);
  for (const Line* line = b.screenTop.line; static_cast<int>(m.rows.size()) < textRows;
       line = line->next, ++number) {
    // The list closes with an extra element that has no successor and stands for the end of the
    // file, not for a line.
    const bool end = line->next == nullptr;
    const DisplayLine d =
        displayLine(end ? "" : line->text.get(), list, tabstop, line == b.cursor.line);
    const auto row = static_cast<int64_t>(m.rows.size());
    // A line is shown whole or not at all. A line of three rows that would start on row 22 of 24
    // gives two "@" rows, and they keep its number, so a cursor shown on them still belongs to a
    // line.
    if (end || row + rowsOf(d) > textRows) {
      while (static_cast<int>(m.rows.size()) < textRows) {
        m.rows.push_back(fullRow(end ? "~" : "@"));
        m.lineOfRow.push_back(end ? 0 : number);
      }
      break;
    }
    for (int64_t k = 0; k < rowsOf(d); ++k) {
      m.rows.push_back(fullRow(d.cells.substr(static_cast<size_t>(k * columns), columns)));
      m.lineOfRow.push_back(number);
    }
    if (line == b.cursor.line) {
      const int64_t cell = cursorCell(ed, d);
      m.cursorShown = true;
      // A cell at the very end of a full line falls on the row after it, so this can be one past
      // the text area; checkCursor allows for that.
      m.cursorRow = row + cell / columns;
      m.cursorCol = cell % columns;
    }
  }
  if (!m.cursorShown) {
    // The walk did not reach the cursor's line. Its height decides whether that is a failure: a
    // line taller than the text area cannot be shown.
    const DisplayLine d = displayLine(b.cursor.line->text, list, tabstop, false);
    m.cursorLineFits = rowsOf(d) <= textRows;
  }
  return m;
}

// What both profiles must agree on at each moment a key is awaited.
struct Snapshot {
  // The bottom row is not kept, so the two profiles may differ there without failing.
  std::vector<std::string> rows;  // the text area
  int cursorRow = 0;
  int cursorCol = 0;
  bool operator==(const Snapshot&) const = default;
};

std::string sideBySide(const std::vector<std::string>& shown, const std::vector<std::string>& other,
                       const char* otherName) {
  std::ostringstream out;
  out << "shown, then " << otherName << " where it differs:\n";
  // Goes by the second list's length, so the first must have at least as many rows.
  for (size_t r = 0; r < other.size(); ++r) {
    const char mark = shown[r] == other[r] ? ' ' : '*';
    out << mark << (r < 10 ? " " : "") << r << "|" << trimRight(shown[r]) << "\n";
    if (mark == '*') out << "  " << (r < 10 ? " " : "") << r << "|" << trimRight(other[r]) << "\n";
  }
  return out.str();
}

std::optional<Failure> compareRows(const std::vector<std::string>& shown,
                                   const std::vector<std::string>& expected, const char* kind,
                                   const char* expectedName) {
  // Stops at the first row that differs, but the report shows the whole text area, with a star at
  // each differing row.
  for (size_t r = 0; r < expected.size(); ++r) {
    if (shown[r] != expected[r]) {
      return Failure{kind, "row " + std::to_string(r) + " differs from " + expectedName + "\n" +
                               sideBySide(shown, expected, expectedName)};
    }
  }
  return std::nullopt;
}

std::string at(int64_t row, int64_t col) {
  return "(" + std::to_string(row) + ", " + std::to_string(col) + ")";
}

std::optional<Failure> checkCursor(const Editor& ed, const Snapshot& shown,
                                   const ModelScreen& model) {
  const int textRows = ed.term.rows - 1;
  const int row = shown.cursorRow;
  const int col = shown.cursorCol;
  const std::string where = "the cursor is at " + at(row, col);
  // While a line is typed or a question waits, the cursor belongs on the bottom row, and its
  // column is not checked.
  if (ed.colon.linePrompt || ed.loop.awaitedPrompt != nullptr) {
    if (row == textRows) return std::nullopt;
    return Failure{"cursor", where + ", not on the command line"};
  }
  const LinePos& cursor = ed.buffer.cursor;
  // An index equal to the length is allowed here, since insert mode can stand after the last
  // character.
  if (cursor.index > lineLength(cursor.line)) {
    return Failure{"cursor", "the buffer's cursor lies past the end of line " +
                                 std::to_string(countLines(ed.buffer.fileStart, cursor))};
  }
  // Index 0 is excepted, because on an empty line the cursor has no character to stand on.
  if (ed.loop.state == EditorState::normal && cursor.index > 0 && charAt(cursor) == 0) {
    return Failure{"cursor",
                   "in normal mode the buffer's cursor is past the last character of "
                   "line " +
                       std::to_string(countLines(ed.buffer.fileStart, cursor))};
  }
  // Past the text area lies the cell after a line that ends on the last
  // row's last cell; a cursor there is shown inside the text area.
  if (model.cursorShown && model.cursorRow < textRows) {
    if (row == model.cursorRow && col == model.cursorCol) return std::nullopt;
    return Failure{"cursor", where + " where the buffer's cursor lies at " +
                                 at(model.cursorRow, model.cursorCol)};
  }
  // Being off the window is accepted only of a line too tall for it; any other should have been
  // scrolled into view.
  if (!model.cursorShown && model.cursorLineFits) {
    return Failure{"cursor", "the cursor's line " +
                                 std::to_string(countLines(ed.buffer.fileStart, ed.buffer.cursor)) +
                                 " could be shown but is not in the window; " + where};
  }
  // What remains is a cursor cell just past the text area or a line too tall to show. No exact
  // place is expected then, as long as the cursor is not on the bottom row.
  if (row < textRows) return std::nullopt;
  return Failure{"cursor", where + ", outside the text area, where the buffer's cursor lies at " +
                               (model.cursorShown ? at(model.cursorRow, model.cursorCol)
                                                  : std::string("no cell of the window"))};
}

// Ctrl-G names the line the cursor stands on, on the screen and in the
// buffer.
std::optional<Failure> checkFileInfo(const Editor& ed, const Snapshot& shown,
                                     const std::string& message, const ModelScreen& model) {
  if (bufferEmpty(ed)) {
    if (message == "Buffer Empty") return std::nullopt;
    return Failure{"file info", "Ctrl-G on the empty buffer shows [" + message + "]"};
  }
  long line = 0;
  long total = 0;
  // The last " line " is taken, since a file name earlier in the message could contain the same
  // word.
  const size_t word = message.rfind(" line ");
  if (word == std::string::npos ||
      std::sscanf(message.c_str() + word, " line %ld of %ld", &line, &total) != 2) {
    return Failure{"file info", "Ctrl-G shows [" + message + "]"};
  }
  const TextBuffer& b = ed.buffer;
  const long cursorLine = countLines(b.fileStart, b.cursor);
  // The count includes the element fileEnd stands on, which is not a line, so one is taken off.
  const long lines = countLines(b.fileStart, b.fileEnd) - 1;
  const int row = shown.cursorRow;
  // A cursor below the rows laid out gives 0, which matches no line number and so fails the
  // comparison.
  const long onScreen = row < static_cast<int>(model.lineOfRow.size())
                            ? model.lineOfRow[static_cast<size_t>(row)]
                            : 0;
  // The message, the buffer and the row the cursor is seen on must name the same line; two of them
  // agreeing is not enough.
  if (line == cursorLine && line == onScreen && total == lines) return std::nullopt;
  return Failure{"file info", "Ctrl-G shows [" + message + "]; the buffer's cursor is on line " +
                                  std::to_string(cursorLine) + " of " + std::to_string(lines) +
                                  ", the screen's cursor on line " + std::to_string(onScreen)};
}

// Every check of the screen at a moment the editor waits for a key.
// While a command line is read the text cannot change: once checked, its
// screen holds while the rows do.
std::optional<Failure> checkScreen(Editor& ed, const Snapshot& shown, const std::string& message,
                                   bool fileInfoShown, const Snapshot* checkedInLine) {
  // A help page covers the text, so there is no text screen to compare.
  if (ed.help.shownPage >= 0) return std::nullopt;
  // The rows were checked at an earlier wait of the same command line, so equal rows need no
  // second redraw and layout, only the cursor's place. If they changed, the full checks below run.
  if (checkedInLine != nullptr && checkedInLine->rows == shown.rows) {
    if (shown.cursorRow == ed.term.rows - 1) return std::nullopt;
    return Failure{"cursor", "the cursor is at " + at(shown.cursorRow, shown.cursorCol) +
                                 ", not on the command line"};
  }
  // A listing covers the screen until RETURN.
  if (ed.loop.awaitedPrompt != nullptr && std::strcmp(ed.loop.awaitedPrompt, returnPrompt) == 0) {
    return std::nullopt;
  }
  // The first comparison finds faults of the step-by-step updates, which should leave what a full
  // redraw gives. A mistake in buildScreen itself would be on both sides of it, so the rows are
  // then compared with the layout worked out separately. The cursor comes last, as its place means
  // little on wrong rows.
  const std::vector<std::string> fresh = freshRedraw(ed);
  if (auto f = compareRows(shown.rows, fresh, "redraw", "a redraw")) return f;
  const ModelScreen model = modelScreen(ed);
  if (auto f = compareRows(shown.rows, model.rows, "layout", "the layout's rules")) return f;
  if (auto f = checkCursor(ed, shown, model)) return f;
  if (fileInfoShown) return checkFileInfo(ed, shown, message, model);
  return std::nullopt;
}

// ---- One profile's run --------------------------------------------------

struct ProfileRun {
  std::optional<Failure> failure;
  std::vector<Snapshot> snapshots;
  std::map<std::string, std::string> files;
  std::string text;  // the buffer at the end
  // Keeps -1 when a failed check stops the run before the editor exits.
  int status = -1;
};

// Ends the run at the first failed check.
struct Stopped {
  // Thrown from inside a read of a key, so it unwinds the editor's calls up to runProfile however
  // deep the read was.
  Failure failure;
};

class CheckedPlatform : public TestPlatform {
 public:
  // Every wait for a key, the last one too, when none are left.
  std::function<void()> beforeKey;
  std::function<void(int key)> afterKey;
  OutputFilter filter;
  size_t keysTaken = 0;

  int readKey() override {
    // The check comes before the base class's read, because that read ends the run by an exception
    // when no keys are left; the last screen would otherwise go unchecked.
    if (beforeKey) beforeKey();
    const int key = TestPlatform::readKey();
    // Negative values are not typed keys and are not counted.
    if (key >= 0) ++keysTaken;
    if (afterKey) afterKey(key);
    return key;
  }
  void writeOutput(const char* data, size_t n) override {
    if (!filter) {
      TestPlatform::writeOutput(data, n);
      return;
    }
    // A filter changes the bytes before they are recorded. The model terminal then sees the
    // changed output while the editor's own state stays as it was, which is how a drawing fault
    // can be imitated.
    const std::string passed = filter(std::string(data, n));
    TestPlatform::writeOutput(passed.data(), passed.size());
  }
};

// As the program starts, up to its first screen.
void startEditor(Editor& ed, const std::string& name) {
  ed.files.fileName = name;
  ed.colon.fileArgs = {name};
  ed.colon.fileArgCount = 1;
  termInit(ed);
  allocScreenImages(ed);
  initBuffer(ed);
  clearScreen(ed);
  if (readFile(ed, name, ed.buffer.fileStart, false) == 1) fileMessage(ed, "[New File]");
  setPreviousContext(ed);
  updateScreen(ed);
  ed.buffer.screenTop = ed.buffer.fileStart;
  ed.buffer.cursor = ed.buffer.fileStart;
}

std::string bufferText(const Editor& ed) {
  std::string text;
  // Stops before the closing element, which holds no text. Each line gets a newline, so the result
  // does not tell whether the file had one at its end.
  for (const Line* l = ed.buffer.fileStart.line; l != nullptr && l->next != nullptr; l = l->next) {
    text += l->text.get();
    text += '\n';
  }
  return text;
}

std::map<std::string, std::string> filesIn(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    // Anything but a regular file gets a fixed text, so its presence is still compared between the
    // runs.
    files[name] = entry.is_regular_file() ? dir.read(name) : "(not a regular file)";
  }
  return files;
}

Snapshot snapshot(const Editor& ed, const ScreenModel& terminal) {
  Snapshot s;
  s.rows.reserve(static_cast<size_t>(ed.term.rows));
  for (int r = 0; r < ed.term.rows - 1; ++r) s.rows.push_back(terminal.cells(r));
  s.cursorRow = terminal.cursorRow();
  s.cursorCol = terminal.cursorCol();
  return s;
}

ProfileRun runProfile(const Session& session, const TerminalProfile& profile,
                      const OutputFilter& filter) {
  ProfileRun run;
  // Each run has a folder of its own, filled anew, so the second profile does not start from files
  // the first one wrote.
  TempDir dir;
  for (const GeneratedFile& f : session.files) dir.write(f.name, f.bytes());
  CheckedPlatform platform;
  platform.filter = filter;
  platform.addKeys(session.keys);
  auto ed = std::make_unique<Editor>(platform, profile);
  auto terminal = std::make_unique<ScreenModel>(ed->term.rows, columns);
  size_t fed = 0;
  bool fileInfoDue = false;
  long turns = 0;
  long lineTurn = -1;  // the turn in which a command line was last checked
  // Runs at each wait for a key: it feeds the terminal the bytes added since the last wait, takes
  // a snapshot and checks it. The terminal keeps its state between calls, so each byte must reach
  // it exactly once, which the offset in fed ensures.
  auto check = [&] {
    std::string bytes = platform.output.substr(fed);
    fed = platform.output.size();
    // The terminal is as tall as `lines` says: it takes a new size with the
    // clear that follows the change.
    const size_t clear = bytes.rfind("\x1b[2J");
    if (ed->term.rows != terminal->rows() && clear != std::string::npos) {
      // What precedes the last clear was drawn for the old height and goes to the old terminal.
      // The new one begins blank with the clear itself, which is why erase keeps that sequence.
      terminal->feed(bytes.substr(0, clear));
      terminal = std::make_unique<ScreenModel>(ed->term.rows, columns);
      bytes.erase(0, clear);
    }
    terminal->feed(bytes);
    run.snapshots.push_back(snapshot(*ed, *terminal));
    // Read from the terminal rather than from the editor, so that Ctrl-G is judged by what was
    // really shown.
    const std::string message = terminal->row(ed->term.rows - 1);
    const bool sameLine = ed->colon.linePrompt && lineTurn == turns;
    // The snapshot of this wait has just been added, so the one before it is second from the end.
    // It exists, since lineTurn equals the turn only after an earlier check; the pointer holds
    // until the next snapshot is added.
    const Snapshot* checkedInLine = sameLine ? &run.snapshots[run.snapshots.size() - 2] : nullptr;
    lineTurn = ed->colon.linePrompt ? turns : -1;
    // The exchange clears the flag as it is read, so one Ctrl-G is checked at one wait, the first
    // after it.
    if (auto f = checkScreen(*ed, run.snapshots.back(), message, std::exchange(fileInfoDue, false),
                             checkedInLine)) {
      f->keysTaken = platform.keysTaken;
      throw Stopped{*f};
    }
  };
  platform.beforeKey = check;
  bool commandKeyNext = false;
  platform.afterKey = [&](int key) {
    // The flag is used up by the first key of a turn. A 7 read later in the turn may be an
    // argument or typed text, which shows no file information.
    if (!std::exchange(commandKeyNext, false)) return;
    fileInfoDue = key == fileInfoKey && ed->loop.state == EditorState::normal;
  };
  try {
    startEditor(*ed, session.files.front().name);
    // The editor's own turns, until the keys run out. With nothing queued,
    // the first key a turn reads begins its command.
    for (;; ++turns) {
      // Must be set before the turn, because the turn itself takes what is pending: a key read
      // after queued input would not begin a command.
      commandKeyNext = !inputPending(*ed);
      editTurn(*ed);
    }
  } catch (const ProgramExit& exit) {
    run.status = exit.status;
  } catch (const Stopped& stopped) {
    run.failure = stopped.failure;
  }
  // The text is taken while the editor exists, and the files are listed after it is gone, so that
  // anything its destruction does to them is included.
  run.text = bufferText(*ed);
  ed.reset();
  run.files = filesIn(dir);
  return run;
}

std::string showBytes(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\\') {
      // The backslash is doubled, so a backslash in the text cannot be taken for the start of an
      // escape.
      out += "\\\\";
    } else if (c < 32 || c >= 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string showSnapshot(const Snapshot& s) {
  std::string out = "cursor " + at(s.cursorRow, s.cursorCol) + "\n";
  for (size_t r = 0; r < s.rows.size(); ++r) {
    out += std::to_string(r) + "|" + trimRight(s.rows[r]) + "\n";
  }
  return out;
}

std::optional<Failure> compareProfiles(const ProfileRun& full, const ProfileRun& plain) {
  // The waits both runs have are compared first: a difference there usually comes before unequal
  // counts or status, and it names the earliest moment.
  const size_t n = std::min(full.snapshots.size(), plain.snapshots.size());
  for (size_t i = 0; i < n; ++i) {
    // Snapshot 0 is taken before any key is read, so the index i also says how many reads came
    // before this wait.
    if (full.snapshots[i] == plain.snapshots[i]) continue;
    return Failure{"profiles",
                   "the profiles differ at the wait for a key number " + std::to_string(i) +
                       "\nfull:\n" + showSnapshot(full.snapshots[i]) + "plain:\n" +
                       showSnapshot(plain.snapshots[i]),
                   i};
  }
  if (full.snapshots.size() != plain.snapshots.size() || full.status != plain.status) {
    return Failure{"profiles", "the full profile waited for " +
                                   std::to_string(full.snapshots.size()) + " keys and ended with " +
                                   std::to_string(full.status) + ", the plain one " +
                                   std::to_string(plain.snapshots.size()) + " and " +
                                   std::to_string(plain.status)};
  }
  if (full.text != plain.text) {
    return Failure{"files", "the buffers differ at the end:\nfull:  \"" + showBytes(full.text) +
                                "\"\nplain: \"" + showBytes(plain.text) + "\""};
  }
  // This direction finds files missing from the plain run or different there. Once it has passed,
  // unequal numbers of files can only mean that the plain run has extra ones.
  for (const auto& [name, bytes] : full.files) {
    auto other = plain.files.find(name);
    if (other == plain.files.end()) return Failure{"files", "only the full profile wrote " + name};
    if (other->second != bytes) {
      return Failure{"files", "the profiles wrote " + name + " differently:\nfull:  \"" +
                                  showBytes(bytes) + "\"\nplain: \"" + showBytes(other->second) +
                                  "\""};
    }
  }
  if (plain.files.size() != full.files.size()) {
    return Failure{"files", "only the plain profile wrote some files"};
  }
  return std::nullopt;
}

// A failure of another kind does not count; shrinking could otherwise drift to a different fault
// than the one reported.
bool failsAlike(const Session& session, const std::string& kind, const OutputFilter& filter) {
  auto f = runSession(session, filter);
  return f && f->kind == kind;
}

}  // namespace

std::string GeneratedFile::bytes() const {
  std::string s;
  for (size_t i = 0; i < lines.size(); ++i) {
    s += lines[i];
    // Lines are separated by line ends, and lastLineEnd decides about the one after the last: "a"
    // and "b" with crlf and without it give "a\r\nb". No lines give an empty file.
    if (i + 1 < lines.size() || lastLineEnd) s += crlf ? "\r\n" : "\n";
  }
  return s;
}

Session generateSession(uint64_t seed) {
  // All parts draw from one sequence, so adding, removing or moving a draw changes everything
  // generated after it, and old seeds then stand for other sessions.
  Random r(seed);
  Session s;
  s.seed = seed;
  s.files.push_back(generateFile(r, "f.txt", 45));
  s.files.push_back(generateFile(r, "g.txt", 5));
  if (r.chance(35)) s.keys += setLines(r);
  const int actions = 10 + r.below(100);
  for (int i = 0; i < actions; ++i) s.keys += action(r);
  // The Escape leaves insert mode or a half-typed command that the random keys may have left open,
  // so that the write is taken as a command and the final text reaches a file.
  s.keys += "\x1b:w " + std::string(finalFile) + "\r";
  return s;
}

std::optional<Failure> runSession(const Session& session, const OutputFilter& filter) {
  ProfileRun full = runProfile(session, fullProfile, filter);
  // The plain profile is run only if the full one passed. The profile's name goes into the detail
  // and not the kind, so failsAlike accepts the same check failing in either profile.
  if (full.failure) {
    full.failure->detail = "full profile: " + full.failure->detail;
    return full.failure;
  }
  ProfileRun plain = runProfile(session, plainProfile, filter);
  if (plain.failure) {
    plain.failure->detail = "plain profile: " + plain.failure->detail;
    return plain.failure;
  }
  return compareProfiles(full, plain);
}

Session shrink(const Session& session, const Failure& failure, const OutputFilter& filter) {
  Session s = session;
  // A bound on the runs, so that a long session's report comes in minutes.
  int runsLeft = 3000;
  const auto fails = [&](const Session& candidate) {
    // Once the bound is used up each candidate is refused without being run, so the loops below
    // finish quickly and the shortest session found so far is returned.
    return --runsLeft > 0 && failsAlike(candidate, failure.kind, filter);
  };
  // Halves, then quarters, down to single keys; a removal is kept while
  // the session still fails the same check.
  for (size_t chunk = std::max<size_t>(1, s.keys.size() / 2);; chunk /= 2) {
    for (size_t from = 0; from < s.keys.size();) {
      Session candidate = s;
      candidate.keys.erase(from, chunk);
      if (fails(candidate)) {
        s = std::move(candidate);
      } else {
        // Moves on only after a refusal. After a removal the following keys have slid into this
        // place and are tried next.
        from += chunk;
      }
    }
    // Tested before the loop halves again, as 1 / 2 would give a chunk of 0.
    if (chunk == 1) break;
  }
  for (size_t f = 0; f < s.files.size(); ++f) {
    // Goes from the last line to the first, so a removal does not shift the lines still to be
    // tried. The files themselves stay, even when empty, as the keys may name them.
    for (size_t i = s.files[f].lines.size(); i-- > 0;) {
      Session candidate = s;
      auto& lines = candidate.files[f].lines;
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      if (fails(candidate)) s = std::move(candidate);
    }
  }
  return s;
}

std::string keyNotation(const std::string& keys) {
  // The sign '<' has a name as well, so a typed one cannot be read as the start of a key's name.
  static const std::map<int, std::string> names = {
      {27, "<Esc>"},    {13, "<CR>"},     {10, "<LF>"},     {8, "<BS>"},     {9, "<Tab>"},
      {'<', "<lt>"},    {127, "<Del>"},   {0x80, "<F1>"},   {0x82, "<Ins>"}, {0x84, "<Up>"},
      {0x85, "<Down>"}, {0x86, "<Left>"}, {0x87, "<Right>"}};
  std::string out;
  for (size_t i = 0; i < keys.size(); ++i) {
    const auto k = static_cast<unsigned char>(keys[i]);
    auto name = names.find(k);
    if (name != names.end()) {
      out += name->second;
    } else if (k == ' ' && i + 1 == keys.size()) {
      // A blank is spelled out only at the very end, where it would be lost to sight.
      out += "<Space>";
    } else if (k < 32) {
      out += "<C-";
      // Codes 1 to 26 become letters, 7 giving "<C-g>"; the few above Escape count on from '@', so
      // 29 gives "<C-]>".
      out += static_cast<char>(k < 27 ? 'a' + k - 1 : '@' + k);
      out += ">";
    } else if (k >= 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<x%02X>", k);
      out += hex;
    } else {
      out += static_cast<char>(k);
    }
  }
  return out;
}

std::string describe(const Session& session, const Failure& failure) {
  std::string out = "screen differential, seed " + std::to_string(session.seed) + ": " +
                    failure.kind + " check failed after " + std::to_string(failure.keysTaken) +
                    " of " + std::to_string(session.keys.size()) + " keys\n" + failure.detail +
                    "\nthe session as a scenario:\n";
  // The files are written from the session as generated, not as the run left them, so the scenario
  // starts from the same state.
  for (const GeneratedFile& f : session.files) {
    out += "bytes " + f.name + " " + showBytes(f.bytes()) + "\n";
  }
  out += "args " + session.files.front().name + "\n";
  out += "keys " + keyNotation(session.keys) + "\n";
  return out;
}

}  // namespace differential
