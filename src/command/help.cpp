/*
 * Shows the built-in help one screen at a time, going on while space is pressed. showHelp steps a
 * page number through showPage, which draws the page, waits for a key and decides whether another
 * page follows. Drawing turns the static page table into padded rows, joins them into one text and
 * sends it through helpPrint. The output functions share ed.help.helpRow as their current row,
 * while ed.help.shownPage tells redrawHelpPage which page is up, and is -1 when no key is being
 * waited for.
 */
#include "command/help.h"

#include <string>
#include <vector>

#include "editor.h"

namespace {

constexpr int spaceKey = 32;
// The banner shares row 0 with the first heading: that heading ends before column 26, and the 21
// characters from 52 end before column 73.
constexpr int32_t bannerColumn = 52;
constexpr int32_t promptColumn = 47;

struct HelpEntry {
  const char* key;
  const char* description;
};

// ruleLength is set by hand, not measured: "Line Positioning" has 16 characters over a rule of 21.
struct HelpSection {
  const char* heading;
  int ruleLength;  // the "=" row under the heading
  std::vector<HelpEntry> entries;
};

// Columns count from 0. In the wide layout "^F" takes columns 6 and 7, then 13 spaces bring its
// description to column 21.
struct PageLayout {
  int headingColumn;
  int keyColumn;
  int descriptionColumn;
};

// Pages 1 and 2 stand further in than the rest.
constexpr PageLayout wideLayout{3, 6, 21};
// Keys stand right under their heading here. With descriptions at 16, a key of up to 11 characters
// still leaves a space before its text.
constexpr PageLayout narrowLayout{4, 4, 16};

struct HelpPage {
  PageLayout layout;
  std::vector<HelpSection> sections;
};

// Built on the first call and kept, so the reference stays good. The order in the table is the
// order of display, and the last entry is the one that gets the closing prompt.
const std::vector<HelpPage>& helpPages() {
  static const std::vector<HelpPage> pages = {
      {wideLayout,
       {{"Positioning within file",
         23,
         {{"^F", "Forward screenfull"},
          {"^B", "Backward screenfull"},
          {"^D", "scroll down half screen"},
          {"^U", "scroll up half screen"},
          {"G", "Goto line (end default)"},
          {"]]", "next function"},
          {"[[", "previous function"},
          {"/re", "next occurence of regular expression 're'"},
          {"?re", "prior occurence of regular expression 're'"},
          {"n", "repeat last / or ?"},
          {"N", "reverse last / or ?"},
          {"%", "find matching (, ), {, }, [, or ]"}}},
        {"Adjusting the screen",
         20,
         {{"^L", "Redraw the screen"},
          {"^E", "scroll window down 1 line"},
          {"^Y", "scroll window up 1 line"},
          {"z<RETURN>", "redraw, current line at top"},
          {"z-", "... at bottom"},
          {"z.", "... at center"}}}}},
      {wideLayout,
       {{"Character Positioning",
         21,
         {{"^", "first non-white"},
          {"0", "beginning of line"},
          {"$", "end of line"},
          {"h", "backward"},
          {"l", "forward"},
          {"^H", "same as h"},
          {"space", "same as l"},
          {"fx", "find 'x' forward"},
          {"Fx", "find 'x' backward"},
          {"tx", "upto 'x' forward"},
          {"Tx", "upto 'x' backward"},
          {";", "Repeat last f, F, t, or T"},
          {",", "inverse of ;"},
          {"|", "to specified column"},
          {"%", "find matching (, ), {, }, [, or ]"}}}}},
      {narrowLayout,
       {{"Line Positioning",
         21,
         {{"H", "home window line"},
          {"L", "last window line"},
          {"M", "middle window line"},
          {"+", "next line, at first non-white"},
          {"-", "previous line, at first non-white"},
          {"CR", "return, same as +"},
          {"j", "next line, same column"},
          {"k", "previous line, same column"}}},
        {"Marking and Returning",
         21,
         {{"``", "previous context"},
          {"''", "... at first non-white in line"},
          {"mx", "mark position with letter 'x'"},
          {"`x", "to mark 'x'"},
          {"'x", "... at first non-white in line"}}}}},
      {narrowLayout,
       {{"Insert and Replace",
         18,
         {{"a", "append after cursor"},
          {"i", "insert before cursor"},
          {"A", "append at end of line"},
          {"I", "insert before first non-blank"},
          {"o", "open line below"},
          {"O", "open line above"},
          {"rx", "replace single char with 'x'"},
          {"R", "replace characters (not yet)"}}},
        {"Words, sentences, paragraphs",
         28,
         {{"w", "word forward"},
          {"b", "back word"},
          {"e", "end of word"},
          {")", "to next sentence (not yet)"},
          {"}", "to next paragraph (not yet)"},
          {"(", "back sentence (not yet)"},
          {"{", "back paragraph (not yet)"},
          {"W", "blank delimited word"},
          {"B", "back W"},
          {"E", "to end of W"}}}}},
      {narrowLayout,
       {{"Undo  &  Redo",
         13,
         {{"u", "undo last change (partially done)"},
          {"U", "restore current line (not yet)"},
          {".", "repeat last change"}}},
        {"File manipulation",
         17,
         {{":w", "write back changes"},
          {":wq", "write and quit"},
          {":x", "write if modified, and quit"},
          {":q", "quit"},
          {":q!", "quit, discard changes"},
          {":e name", "edit file 'name'"},
          {":e!", "reedit, discard changes"},
          {":e #", "edit alternate file"},
          {":w name", "write file 'name'"},
          {":n", "edit next file in arglist"},
          {":n args", "specify new arglist (not yet)"},
          {":rew", "rewind arglist"},
          {":f", "show current file and lines"},
          {":f file", "change current file name"},
          {":ta tag", "to tag file entry 'tag'"},
          {"^]", ":ta, current word is tag"}}}}},
      {narrowLayout,
       {{"Operators (double to affect lines)",
         34,
         {{"d", "delete"},
          {"c", "change"},
          {"<", "left shift"},
          {">", "right shift"},
          {"y", "yank to buffer"}}},
        {"Miscellaneous operations",
         24,
         {{"C", "change rest of line"},
          {"D", "delete rest of line"},
          {"s", "substitute chars"},
          {"S", "substitute lines (not yet)"},
          {"J", "join lines"},
          {"x", "delete characters"},
          {"X", "... before cursor"}}},
        {"Yank and Put", 12, {{"p", "put back text"}, {"P", "put before"}, {"Y", "yank lines"}}}}},
  };
  return pages;
}

std::string padTo(const std::string& row, int column) {
  // A row already at or past the column comes back unchanged, never cut. The size test also keeps
  // the unsigned subtraction from wrapping to a huge count.
  return row + std::string(row.size() < static_cast<size_t>(column) ? column - row.size() : 0, ' ');
}

std::vector<std::string> pageRows(const HelpPage& page) {
  std::vector<std::string> rows;
  for (const HelpSection& section : page.sections) {
    // A blank row separates sections; the first section has none, so its heading lands on row 0.
    if (!rows.empty()) rows.emplace_back();
    rows.push_back(padTo("", page.layout.headingColumn) + section.heading);
    rows.push_back(padTo("", page.layout.headingColumn) + std::string(section.ruleLength, '='));
    for (const HelpEntry& entry : section.entries) {
      std::string row = padTo("", page.layout.keyColumn) + entry.key;
      rows.push_back(padTo(row, page.layout.descriptionColumn) + entry.description);
    }
  }
  return rows;
}

// Every row ends in a line feed but the last page's last row. Rows that
// would reach the bottom row of a short screen are left out.
std::string pageText(Editor& ed, const HelpPage& page, bool last) {
  std::vector<std::string> rows = pageRows(page);
  std::string text;
  for (size_t i = 0; i < rows.size(); ++i) {
    // With 24 screen rows, indexes 0 to 22 are kept and row 23 stays free for the prompt. The
    // first page has exactly 23 rows, so it just fits.
    if (static_cast<int32_t>(i) >= ed.term.rows - 1) break;
    text += rows[i];
    if (!last || i + 1 < rows.size()) text += '\n';
  }
  return text;
}

void printAt(Editor& ed, int32_t row, int32_t col, const char* text) {
  termGoto(ed, row, col);
  // helpPrint counts its line feeds from helpRow, so this must name the row the cursor was just
  // sent to. Only the first line of the text starts at col; later ones start at column 0.
  ed.help.helpRow = row;
  helpPrint(ed, text);
}

// The number must be a valid page index. The screen height is read at each draw, so a redraw fits
// the current size.
void drawPage(Editor& ed, size_t number) {
  const std::vector<HelpPage>& pages = helpPages();
  const bool last = number + 1 == pages.size();
  termPutString(ed, "\x1b[2J");
  printAt(ed, 0, 0, pageText(ed, pages[number], last).c_str());
  if (number == 0) printAt(ed, 0, bannerColumn, versionBanner);
  const int32_t rows = ed.term.rows;
  if (last) {
    printAt(ed, rows - 1, promptColumn, "<Press any key>");
    return;
  }
  // Goes out after the page text because the two can share this row: on 24 rows, the first page's
  // last entry is on row 22 too, ending well left of column 47.
  printAt(ed, rows - 2, promptColumn, "<Press space bar to continue>\n");
  printAt(ed, rows - 1, promptColumn, "<Any other key will quit>");
}

// True when the help goes on to the next page.
bool showPage(Editor& ed, size_t number) {
  drawPage(ed, number);
  // Set just for the wait, so that a redraw during it knows the page; it must be back at -1 once
  // the key has arrived.
  ed.help.shownPage = static_cast<int32_t>(number);
  const int key = nextKey(ed);
  ed.help.shownPage = -1;
  // On the last page even space ends the help, which also keeps the caller's number inside the
  // table.
  return number + 1 < helpPages().size() && key == spaceKey;
}

}  // namespace

bool showHelp(Editor& ed) {
  // The body is empty because showPage does the work and its result ends the loop.
  for (size_t number = 0; showPage(ed, number); ++number) {
  }
  return true;
}

// Call only while shownPage holds a page: -1 would turn into a huge index. It reads no key, so the
// wait in showPage carries on.
void redrawHelpPage(Editor& ed) {
  drawPage(ed, static_cast<size_t>(ed.help.shownPage));
}

void helpPrint(Editor& ed, const char* text) {
  for (; *text != '\0'; ++text) {
    if (*text == '\n') {
      // A line feed is not sent to the terminal; the cursor is placed at column 0 of the next row
      // instead.
      ++ed.help.helpRow;
      termGoto(ed, ed.help.helpRow, 0);
    } else {
      // The cast keeps a byte above 127 from becoming a negative value where char is signed.
      termPutChar(ed, static_cast<unsigned char>(*text));
    }
  }
}
