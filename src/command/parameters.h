// The twelve parameters, read by every module through their names.
#pragma once

#include <array>
#include <cstdint>

// Bits rather than plain values, so that a row holds its kind and userSet together: a numeric
// option the user has set has flags 2 | 4 = 6.
enum ParameterFlags : int16_t { booleanKind = 1, numericKind = 2, userSet = 4 };

struct Parameter {
  const char* fullName;
  const char* shortName;
  int32_t value;
  int16_t flags;
};

namespace param {
// Each value is the index of its row in parameterTable, so the two orders must change together;
// count, 12, is the index of the end row.
enum Id {
  tabstop,
  scroll,
  report,
  lines,
  vbell,
  showmatch,
  wrapscan,
  errorbells,
  showmode,
  backup,
  returnCr,
  list,
  count
};
}

struct Parameters {
  // The rows in lookup and listing order, then the end row.
  std::array<Parameter, param::count + 1> parameterTable = {{
      {"tabstop", "ts", 8, numericKind},
      {"scroll", "scroll", 12, numericKind},
      {"report", "report", 5, numericKind},
      {"lines", "lines", 25, numericKind},
      {"vbell", "vb", 1, booleanKind},
      {"showmatch", "sm", 0, booleanKind},
      {"wrapscan", "ws", 1, booleanKind},
      {"errorbells", "eb", 0, booleanKind},
      {"showmode", "mo", 0, booleanKind},
      {"backup", "bk", 0, booleanKind},
      {"return", "cr", 0, booleanKind},
      {"list", "list", 0, booleanKind},
      {"", "", 0, 0},
  }};
  // Writing through this reference changes the value alone and leaves userSet as it was.
  int32_t& operator[](param::Id id) { return parameterTable[id].value; }
  int32_t operator[](param::Id id) const { return parameterTable[id].value; }
};
