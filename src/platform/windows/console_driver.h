// The editor's console driver: it reads the editor's fixed set of ANSI
// sequences (cursor position, 2J, K, s, u, 1L, 1M and the bell) and draws
// them on a console screen buffer with the console's own calls, so every
// console shows them, whether it reads escape sequences or not.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

class ConsoleDriver {
 public:
  // Draws on this screen buffer, at its size; the cursor starts where the
  // buffer has it.
  explicit ConsoleDriver(HANDLE screen);
  // Draws the bytes and leaves the console's cursor where they put it.
  void write(const char* data, size_t n);
  int bells() const { return bells_; }

 private:
  void put(char c);
  void escape(char final);
  void printable(char c);
  void flushRun();
  void lineFeed();
  void clearScreen();
  void clearToEnd();
  void insertRow();
  void deleteRow();
  void fillRows(SHORT first, SHORT last);
  void moveRows(SHORT first, SHORT last, SHORT to);
  // A place in the rows in view as a place in the buffer.
  COORD at(SHORT col, SHORT row) const { return COORD{col, static_cast<SHORT>(row + top_)}; }
  void ringBell();
  int parameter(size_t i, int fallback) const;

  HANDLE screen_;
  SHORT top_;   // the buffer's row at the top of the window
  SHORT rows_;  // the rows in view
  SHORT columns_;
  WORD attributes_;  // the colours found, for every cell the driver clears
  SHORT row_ = 0;
  SHORT col_ = 0;  // columns_ after the last column: the next character wraps
  SHORT savedRow_ = 0;
  SHORT savedCol_ = 0;
  int state_ = 0;         // 0 text, 1 after ESC, 2 in a sequence
  std::string sequence_;  // the digits and ; of the sequence under way
  std::string run_;       // characters for one row, not yet drawn
  SHORT runCol_ = 0;
  int bells_ = 0;
};
