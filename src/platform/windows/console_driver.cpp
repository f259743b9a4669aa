#include "platform/windows/console_driver.h"

#include <algorithm>

namespace {

constexpr char escapeByte = 27;
constexpr char bell = 7;
constexpr int tabWidth = 8;

}  // namespace

ConsoleDriver::ConsoleDriver(HANDLE screen) : screen_(screen) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(screen, &info)) {
    info.dwSize = COORD{80, 25};
    info.wAttributes = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
  }
  // The rows in view: a buffer that could not be made the window's size
  // is drawn where the window shows it.
  top_ = info.srWindow.Top;
  rows_ = std::max<SHORT>(static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1), 1);
  columns_ = std::max<SHORT>(info.dwSize.X, 1);
  attributes_ = info.wAttributes;
  row_ = std::clamp<SHORT>(static_cast<SHORT>(info.dwCursorPosition.Y - top_), 0, rows_ - 1);
  col_ = std::clamp<SHORT>(info.dwCursorPosition.X, 0, columns_ - 1);
}

void ConsoleDriver::write(const char* data, size_t n) {
  for (size_t i = 0; i < n; ++i) put(data[i]);
  flushRun();
  // Past the last column the cursor stays on it, as a terminal's does.
  SetConsoleCursorPosition(screen_, at(std::min<SHORT>(col_, columns_ - 1), row_));
}

void ConsoleDriver::put(char c) {
  if (state_ == 1) {
    state_ = c == '[' ? 2 : 0;
    sequence_.clear();
    return;
  }
  if (state_ == 2) {
    if ((c >= '0' && c <= '9') || c == ';') {
      sequence_ += c;
      return;
    }
    state_ = 0;
    flushRun();
    escape(c);
    return;
  }
  switch (c) {
    case escapeByte:
      state_ = 1;
      return;
    case bell:
      ringBell();
      return;
    case '\r':
      flushRun();
      col_ = 0;
      return;
    case '\n':
      flushRun();
      lineFeed();
      return;
    case '\b':
      flushRun();
      if (col_ > 0) col_ = static_cast<SHORT>(std::min(col_, columns_) - 1);
      return;
    case '\t':
      flushRun();
      col_ = static_cast<SHORT>(std::min(columns_ - 1, (col_ / tabWidth + 1) * tabWidth));
      return;
    default:
      printable(c);
  }
}

// The n-th number of the sequence; `fallback` when it is missing.
int ConsoleDriver::parameter(size_t i, int fallback) const {
  size_t start = 0;
  for (size_t k = 0; k < i; ++k) {
    start = sequence_.find(';', start);
    if (start == std::string::npos) return fallback;
    ++start;
  }
  size_t end = sequence_.find(';', start);
  std::string digits = sequence_.substr(start, end == std::string::npos ? end : end - start);
  if (digits.empty()) return fallback;
  return std::min(std::stoi(digits.substr(0, 5)), 9999);
}

void ConsoleDriver::escape(char final) {
  switch (final) {
    case 'H':
      row_ = static_cast<SHORT>(std::clamp(parameter(0, 1) - 1, 0, rows_ - 1));
      col_ = static_cast<SHORT>(std::clamp(parameter(1, 1) - 1, 0, columns_ - 1));
      break;
    case 'J':
      if (parameter(0, 0) == 2) clearScreen();
      break;
    case 'K':
      clearToEnd();
      break;
    case 's':
      savedRow_ = row_;
      savedCol_ = col_;
      break;
    case 'u':
      row_ = savedRow_;
      col_ = savedCol_;
      break;
    case 'L':
      for (int i = parameter(0, 1); i > 0; --i) insertRow();
      break;
    case 'M':
      for (int i = parameter(0, 1); i > 0; --i) deleteRow();
      break;
    default:
      break;  // not one the editor sends
  }
}

// Characters are gathered by row and drawn in one call, with no move of the
// console's cursor and no scroll at the last cell.
void ConsoleDriver::printable(char c) {
  if (col_ >= columns_) {
    flushRun();
    col_ = 0;
    lineFeed();
  }
  if (run_.empty()) runCol_ = col_;
  run_ += c;
  ++col_;
}

void ConsoleDriver::flushRun() {
  if (run_.empty()) return;
  DWORD written;
  WriteConsoleOutputCharacterA(screen_, run_.data(), static_cast<DWORD>(run_.size()),
                               at(runCol_, row_), &written);
  run_.clear();
}

void ConsoleDriver::lineFeed() {
  if (row_ + 1 < rows_) {
    ++row_;
    return;
  }
  const SHORT saved = row_;
  row_ = 0;
  deleteRow();
  row_ = saved;
}

void ConsoleDriver::clearScreen() {
  fillRows(0, static_cast<SHORT>(rows_ - 1));
}

void ConsoleDriver::clearToEnd() {
  if (col_ >= columns_) return;
  DWORD done;
  const DWORD cells = static_cast<DWORD>(columns_ - col_);
  FillConsoleOutputCharacterA(screen_, ' ', cells, at(col_, row_), &done);
  FillConsoleOutputAttribute(screen_, attributes_, cells, at(col_, row_), &done);
}

void ConsoleDriver::fillRows(SHORT first, SHORT last) {
  if (last < first) return;
  DWORD done;
  const DWORD cells = static_cast<DWORD>(columns_) * static_cast<DWORD>(last - first + 1);
  FillConsoleOutputCharacterA(screen_, ' ', cells, at(0, first), &done);
  FillConsoleOutputAttribute(screen_, attributes_, cells, at(0, first), &done);
}

// The rows from the cursor's down move one down; the last row is lost and
// the cursor's row is cleared.
void ConsoleDriver::insertRow() {
  const SHORT bottom = static_cast<SHORT>(rows_ - 1);
  if (row_ < bottom) moveRows(row_, static_cast<SHORT>(bottom - 1), static_cast<SHORT>(row_ + 1));
  fillRows(row_, row_);
}

// The rows below the cursor's move one up over it; the last row is cleared.
void ConsoleDriver::deleteRow() {
  const SHORT bottom = static_cast<SHORT>(rows_ - 1);
  if (row_ < bottom) moveRows(static_cast<SHORT>(row_ + 1), bottom, row_);
  fillRows(bottom, bottom);
}

// Rows first to last, moved whole to start at `to`, within the rows in view.
void ConsoleDriver::moveRows(SHORT first, SHORT last, SHORT to) {
  const SHORT right = static_cast<SHORT>(columns_ - 1);
  SMALL_RECT moved{0, static_cast<SHORT>(first + top_), right, static_cast<SHORT>(last + top_)};
  SMALL_RECT clip{0, top_, right, static_cast<SHORT>(top_ + rows_ - 1)};
  CHAR_INFO fill{};
  fill.Char.AsciiChar = ' ';
  fill.Attributes = attributes_;
  ScrollConsoleScreenBufferA(screen_, &moved, &clip, at(0, to), &fill);
}

// The console sounds its own bell for a BEL it writes.
void ConsoleDriver::ringBell() {
  ++bells_;
  flushRun();
  DWORD written;
  WriteConsoleA(screen_, "\a", 1, &written, nullptr);
}
