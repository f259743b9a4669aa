/*
 * Replays terminal output byte by byte into a grid of characters, so that tests can ask what the
 * screen would show. feed takes escape sequences out with a small state machine whose state
 * outlives the call, so a sequence may be split between two feeds. Other bytes go to put, finished
 * sequences to escape. Each row added is matched by one dropped, which keeps the grid at rows_
 * lines.
 */
#include "support/screen_model.h"

#include <algorithm>

ScreenModel::ScreenModel(int rows, int columns)
    : rows_(rows), columns_(columns), cells_(rows, std::string(columns, ' ')) {}

void ScreenModel::feed(const std::string& bytes) {
  for (char c : bytes) {
    // State 1 follows an ESC, state 2 an ESC and '['; after an ESC, a byte other than '[' is
    // swallowed.
    if (state_ == 1) {
      state_ = c == '[' ? 2 : 0;
      params_.clear();
      continue;
    }
    if (state_ == 2) {
      if ((c >= '0' && c <= '9') || c == ';') {
        params_ += c;
        continue;
      }
      std::vector<int> args;
      // -1 marks a parameter left empty, so that escape can use its default: ";5" gives {-1, 5}
      // and no parameters give {-1}.
      int n = -1;
      for (char p : params_) {
        if (p == ';') {
          args.push_back(n);
          n = -1;
        } else {
          n = (n < 0 ? 0 : n * 10) + (p - '0');
        }
      }
      args.push_back(n);
      state_ = 0;
      escape(c, args);
      continue;
    }
    put(c);
  }
}

void ScreenModel::put(char c) {
  switch (c) {
    case 27:
      state_ = 1;
      return;
    case 7:
      ++bells_;
      return;
    case '\r':
      col_ = 0;
      return;
    case '\n':
      lineFeed();
      return;
    case '\b':
      if (col_ > 0) --col_;
      return;
    case '\t':
      col_ = std::min(columns_ - 1, (col_ / 8 + 1) * 8);
      return;
    default:
      break;
  }
  // The wrap waits for the next printable byte: col_ may rest at columns_, so filling the last
  // cell of the bottom row does not scroll.
  if (col_ >= columns_) {
    col_ = 0;
    lineFeed();
  }
  cells_[row_][col_++] = c;
}

void ScreenModel::lineFeed() {
  if (row_ + 1 < rows_) {
    ++row_;
    return;
  }
  cells_.erase(cells_.begin());
  cells_.push_back(std::string(columns_, ' '));
}

void ScreenModel::escape(char final, const std::vector<int>& args) {
  auto arg = [&](size_t i, int fallback) {
    return i < args.size() && args[i] >= 0 ? args[i] : fallback;
  };
  switch (final) {
    case 'H':
      // Parameters count from 1, the grid from 0; "3;10" moves to row 2, column 9.
      row_ = std::clamp(arg(0, 1) - 1, 0, rows_ - 1);
      col_ = std::clamp(arg(1, 1) - 1, 0, columns_ - 1);
      break;
    case 'J':
      if (arg(0, 0) == 2)
        for (auto& r : cells_) r.assign(columns_, ' ');
      break;
    case 'K':
      if (col_ < columns_) std::fill(cells_[row_].begin() + col_, cells_[row_].end(), ' ');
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
      insertRows(arg(0, 1));
      break;
    case 'M':
      deleteRows(arg(0, 1));
      break;
    default:
      break;
  }
}

void ScreenModel::insertRows(int n) {
  for (int i = 0; i < n; ++i) {
    cells_.insert(cells_.begin() + row_, std::string(columns_, ' '));
    cells_.pop_back();
  }
}

void ScreenModel::deleteRows(int n) {
  for (int i = 0; i < n; ++i) {
    cells_.erase(cells_.begin() + row_);
    cells_.push_back(std::string(columns_, ' '));
  }
}

std::string ScreenModel::row(int r) const {
  if (r < 0 || r >= rows_) return {};
  std::string s = cells_[r];
  // For a blank row the search gives npos, and npos + 1 is 0, so the whole string goes.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::string ScreenModel::text() const {
  std::string all;
  for (int r = 0; r < rows_; ++r) {
    char label[16];
    snprintf(label, sizeof label, "%2d|", r);
    all += label + row(r) + "\n";
  }
  return all;
}
