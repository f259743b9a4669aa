// A model of the ANSI subset the editor speaks: turns output into rows.
#pragma once

#include <string>
#include <vector>

class ScreenModel {
 public:
  explicit ScreenModel(int rows = 25, int columns = 80);
  void feed(const std::string& bytes);
  // The row without trailing blanks.
  std::string row(int r) const;
  // Every cell of the row, blanks included.
  const std::string& cells(int r) const { return cells_[static_cast<size_t>(r)]; }
  std::string text() const;  // every row, for failure messages
  int cursorRow() const { return row_; }
  int cursorCol() const { return col_; }
  int bells() const { return bells_; }
  int rows() const { return rows_; }

 private:
  void put(char c);
  void lineFeed();
  void escape(char final, const std::vector<int>& args);
  void insertRows(int n);
  void deleteRows(int n);

  int rows_;
  int columns_;
  std::vector<std::string> cells_;
  int row_ = 0;
  int col_ = 0;
  int savedRow_ = 0;
  int savedCol_ = 0;
  int bells_ = 0;
  // Escape parsing state.
  int state_ = 0;
  std::string params_;
};
