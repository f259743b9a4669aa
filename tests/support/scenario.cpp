/*
 * Reads scenario files into cases and plays each case against an editor on a test platform with a
 * temporary directory. While parsing, checks and allocation faults are stamped with the number of
 * key bytes written above them. During the run the beforeKey hook compares these stamps with the
 * keys read so far, applies the faults and makes the checks that are due; checks with no keys
 * after them wait until the editor has ended. The hook and the final pass share one index into the
 * expectations, so order matters and no check is made twice.
 */
#include "support/scenario.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "screen/terminal.h"
#include "startup/startup.h"
#include "support/keys.h"

namespace {

// What a check looks at: the run so far, or the whole run once it ended.
struct Observed {
  const ScreenModel& screen;
  const TestPlatform& platform;
  // -1 while the editor runs, and also when it returned without a ProgramExit.
  int status;
};

// Before the editor gets a key, whatever the case wrote above that key
// takes effect: the checks between keys lines, a fault that starts there.
class ScenarioPlatform : public TestPlatform {
 public:
  std::function<void(size_t keysRead)> beforeKey;
  int readKey() override {
    // Runs before the count goes up, so the hook sees how many keys were taken earlier: 0 at the
    // first request.
    if (beforeKey) beforeKey(keysRead_);
    // A request on an empty queue takes no key and must not count as one.
    if (!keys.empty()) ++keysRead_;
    return TestPlatform::readKey();
  }

 private:
  size_t keysRead_ = 0;
};

std::string trimRight(std::string s) {
  // For a string of spaces only, find_last_not_of gives npos; adding 1 wraps to 0 and everything
  // is erased.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::vector<std::string> splitWords(const std::string& s) {
  std::vector<std::string> words;
  std::istringstream in(s);
  // Splitting comes before unescaping, so a word can contain a space when it is written \x20.
  for (std::string w; in >> w;) words.push_back(unescape(w));
  return words;
}

// Directives followed by "| " lines.
bool takesBlock(const std::string& kind) {
  // Keep in step with finishBlock, which silently drops a block whose kind it does not know.
  return kind == "file" || kind == "screen" || kind == "expect-file" || kind == "expect-file-lf";
}

std::string joinBlock(const std::vector<std::string>& lines, const char* end) {
  std::string s;
  // The ending follows the last line as well; a block without lines gives an empty string.
  for (const auto& l : lines) s += l + end;
  return s;
}

void finishBlock(Scenario& sc, const std::string& kind, const std::string& name,
                 const std::vector<std::string>& block, int line) {
  const size_t keys = sc.keys.size();
  if (kind == "file") {
    sc.files.emplace_back(name, joinBlock(block, "\n"));
  } else if (kind == "screen") {
    sc.expectations.push_back({"screen", "", joinBlock(block, "\n"), line, keys});
  } else if (kind == "expect-file") {
    // Both file checks become expect-bytes and differ only in the line ending put in here, so
    // check() needs a single comparison.
    sc.expectations.push_back({"expect-bytes", name, joinBlock(block, "\r\n"), line, keys});
  } else if (kind == "expect-file-lf") {
    sc.expectations.push_back({"expect-bytes", name, joinBlock(block, "\n"), line, keys});
  }
}

void addDirective(Scenario& sc, const std::string& kind, const std::string& rest, int line) {
  // Counts bytes after parseKeys, not characters of the notation: ione<Esc> adds 5.
  const size_t keys = sc.keys.size();
  std::string first = rest.substr(0, rest.find(' '));
  std::string after = rest.find(' ') == std::string::npos ? "" : rest.substr(rest.find(' ') + 1);
  if (kind == "bytes") {
    sc.files.emplace_back(first, unescape(after));
  } else if (kind == "dir") {
    sc.dirs.push_back(rest);
  } else if (kind == "args") {
    sc.args = splitWords(rest);
  } else if (kind == "env") {
    size_t eq = rest.find('=');
    // Splits at the first = only, so A=b=c sets A to b=c. Without any = the variable is set to an
    // empty value.
    sc.env[rest.substr(0, eq)] = eq == std::string::npos ? "" : rest.substr(eq + 1);
  } else if (kind == "keys") {
    // Appends, so keysBefore never decreases from one expectation to the next; runScenario relies
    // on that order.
    sc.keys += parseKeys(rest);
  } else if (kind == "rows") {
    sc.rows = std::stoi(rest);
  } else if (kind == "profile") {
    sc.plain = rest == "plain";
  } else if (kind == "alloc-fail-after") {
    sc.allocationFaults.push_back({keys, std::stol(rest)});
  } else if (kind == "write-fails") {
    sc.failWrite.push_back(rest);
  } else if (kind == "close-fails") {
    sc.failClose.push_back(rest);
  } else if (kind == "open-write-fails") {
    sc.failOpenWrite.push_back(rest);
  } else if (kind == "command-result") {
    sc.commandResult = std::stoi(rest);
  } else if (kind == "command-output") {
    sc.commandOutput = unescape(rest);
  } else if (kind == "row" || kind == "expect-bytes") {
    // expect-bytes is unescaped here, whereas stderr, ran and the output checks stay raw until
    // check() unescapes them. Doing it in both places would expand a doubled backslash twice.
    sc.expectations.push_back({kind, first, kind == "row" ? after : unescape(after), line, keys});
  } else if (kind == "message" || kind == "cursor" || kind == "status" || kind == "bells" ||
             kind == "pauses" || kind == "no-file" || kind == "stderr" || kind == "ran" ||
             kind == "output-contains" || kind == "output-lacks") {
    sc.expectations.push_back({kind, "", rest, line, keys});
  } else {
    // A misspelt directive ends the parse, so a check cannot drop out unnoticed.
    throw std::runtime_error("unknown directive '" + kind + "' at line " + std::to_string(line));
  }
}

std::string showBytes(const std::string& s) {
  std::string out;
  // Unsigned, so that bytes from 0x80 up land in the hex branch and print as two digits, 0x84 as
  // \x84.
  for (unsigned char c : s) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (c < 32 || c >= 127) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else
      out += static_cast<char>(c);
  }
  return out;
}

std::string checkScreen(const ScreenModel& screen, const std::string& expected) {
  std::istringstream in(expected);
  std::string want;
  std::string failures;
  // Compares from row 0 down and only as many rows as the block has; rows below it are not looked
  // at.
  for (int r = 0; std::getline(in, want); ++r) {
    if (trimRight(want) != screen.row(r)) {
      failures += "row " + std::to_string(r) + ": expected [" + trimRight(want) + "] got [" +
                  screen.row(r) + "]\n";
    }
  }
  return failures;
}

// Returns an empty string when the expectation holds, otherwise the text of the failure, to which
// the caller adds the scenario line.
std::string check(const ScenarioExpectation& e, const Observed& run, const TempDir& dir) {
  const ScreenModel& screen = run.screen;
  if (e.kind == "screen") return checkScreen(screen, e.value);
  if (e.kind == "row") {
    int r = std::stoi(e.name);
    if (trimRight(e.value) == screen.row(r)) return "";
    return "row " + e.name + ": expected [" + trimRight(e.value) + "] got [" + screen.row(r) + "]";
  }
  if (e.kind == "message") {
    // The message is whatever stands on the bottom row.
    std::string got = screen.row(screen.rows() - 1);
    if (trimRight(e.value) == got) return "";
    return "message: expected [" + trimRight(e.value) + "] got [" + got + "]";
  }
  if (e.kind == "cursor") {
    // Compared as text, so the scenario has to write row and column with exactly one space
    // between, as in 0 3.
    std::string got = std::to_string(screen.cursorRow()) + " " + std::to_string(screen.cursorCol());
    return got == e.value ? "" : "cursor: expected " + e.value + " got " + got;
  }
  if (e.kind == "status") {
    return std::to_string(run.status) == e.value
               ? ""
               : "status: expected " + e.value + " got " + std::to_string(run.status);
  }
  if (e.kind == "bells") {
    return std::to_string(screen.bells()) == e.value
               ? ""
               : "bells: expected " + e.value + " got " + std::to_string(screen.bells());
  }
  if (e.kind == "pauses") {
    std::string got;
    for (int p : run.platform.pauses) got += (got.empty() ? "" : " ") + std::to_string(p);
    return got == e.value ? "" : "pauses: expected [" + e.value + "] got [" + got + "]";
  }
  if (e.kind == "expect-bytes") {
    if (!dir.exists(e.name)) return "file " + e.name + " does not exist";
    std::string got = dir.read(e.name);
    if (got == e.value) return "";
    return "file " + e.name + ": expected \"" + showBytes(e.value) + "\" got \"" + showBytes(got) +
           "\"";
  }
  if (e.kind == "no-file") return dir.exists(e.value) ? "file " + e.value + " exists" : "";
  if (e.kind == "stderr") {
    std::string want = unescape(e.value);
    return run.platform.errors == want ? ""
                                       : "stderr: expected \"" + showBytes(want) + "\" got \"" +
                                             showBytes(run.platform.errors) + "\"";
  }
  if (e.kind == "ran") {
    std::string want = unescape(e.value);
    // The whole command must match, but it may be any of those run.
    for (const auto& c : run.platform.commands)
      if (c == want) return "";
    return "no command \"" + want + "\" was run";
  }
  if (e.kind == "output-contains" || e.kind == "output-lacks") {
    bool found = run.platform.output.find(unescape(e.value)) != std::string::npos;
    // One comparison serves both kinds: output-contains passes when the text was found,
    // output-lacks when it was not.
    if (found == (e.kind == "output-contains")) return "";
    return e.kind + ": \"" + e.value + "\"";
  }
  return "unknown expectation " + e.kind;
}

}  // namespace

std::vector<Scenario> parseScenarios(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<Scenario> cases;
  std::string blockKind, blockName;
  std::vector<std::string> block;
  int blockLine = 0;
  // Closes the open block, if there is one; an empty blockKind means none is open.
  auto flush = [&] {
    if (!blockKind.empty() && !cases.empty())
      finishBlock(cases.back(), blockKind, blockName, block, blockLine);
    blockKind.clear();
    block.clear();
  };
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    if (!blockKind.empty() && (text.rfind("|", 0) == 0)) {
      // Cuts off the bar and the space after it; a bare bar stands for an empty line.
      block.push_back(text.size() > 2 ? text.substr(2) : "");
      continue;
    }
    // Comes before the test for blank and # lines, so those end a block too.
    flush();
    if (text.empty() || text[0] == '#') continue;
    std::string kind = text.substr(0, text.find(' '));
    std::string rest = text.find(' ') == std::string::npos ? "" : text.substr(text.find(' ') + 1);
    if (kind == "case") {
      cases.push_back(Scenario{});
      cases.back().source = path;
      cases.back().name = rest;
      continue;
    }
    if (cases.empty()) throw std::runtime_error(path + ": directive before the first case");
    if (takesBlock(kind)) {
      blockKind = kind;
      blockName = rest;
      blockLine = line;
      continue;
    }
    addDirective(cases.back(), kind, rest, line);
  }
  // A block that runs to the end of the file has no later line to close it.
  flush();
  for (const Scenario& sc : cases) {
    for (const ScenarioExpectation& e : sc.expectations) {
      // While keys follow, the editor has not ended: it has no status yet.
      if (e.kind == "status" && e.keysBefore < sc.keys.size()) {
        throw std::runtime_error(path + ": status before the last keys at line " +
                                 std::to_string(e.line));
      }
    }
  }
  return cases;
}

std::vector<std::string> runScenario(const Scenario& sc) {
  TempDir dir;
  for (const auto& name : sc.dirs) std::filesystem::create_directories(dir.path() + "/" + name);
  for (const auto& [name, bytes] : sc.files) dir.write(name, bytes);
  ScenarioPlatform platform;
  platform.addKeys(sc.keys);
  platform.env = sc.env;
  platform.failWrite.insert(sc.failWrite.begin(), sc.failWrite.end());
  platform.failClose.insert(sc.failClose.begin(), sc.failClose.end());
  platform.failOpenWrite.insert(sc.failOpenWrite.begin(), sc.failOpenWrite.end());
  platform.commandResult = sc.commandResult;
  platform.commandOutput = sc.commandOutput;
  std::vector<std::string> failures;
  auto fail = [&](const ScenarioExpectation& e, const std::string& what) {
    failures.push_back("line " + std::to_string(e.line) + ": " + what);
  };
  // Checks written between keys lines, in order, each run once.
  size_t nextCheck = 0;
  // True for a check with keys still to follow. With ione<Esc>, a check, then ddix<Esc>, the check
  // is stamped 5 of 10 and is due at the request for the sixth key.
  auto midway = [&](size_t n) {
    return n < sc.expectations.size() && sc.expectations[n].keysBefore < sc.keys.size();
  };
  auto applyFaults = [&](size_t keysRead) {
    for (const AllocationFault& f : sc.allocationFaults)
      if (f.keysBefore == keysRead) platform.allocationsBeforeFailure = f.succeeding;
  };
  // Faults written above all keys must already act while the editor starts, before it asks for
  // anything.
  applyFaults(0);
  platform.beforeKey = [&](size_t keysRead) {
    // Skips 0 because those faults are set already; setting them again would give back the
    // allocations used up during startup.
    if (keysRead > 0) applyFaults(keysRead);
    const auto due = [&] {
      return midway(nextCheck) && sc.expectations[nextCheck].keysBefore <= keysRead;
    };
    // The screen is read only where a check is due: a long scenario asks
    // for thousands of keys.
    if (!due()) return;
    ScreenModel screen(sc.rows);
    screen.feed(platform.output);
    for (; due(); ++nextCheck) {
      const ScenarioExpectation& e = sc.expectations[nextCheck];
      // No exit status exists yet, and parseScenarios refuses status checks at such places.
      std::string f = check(e, {screen, platform, -1}, dir);
      // Adds the screen of this moment, since the one reported at the end may look different.
      if (!f.empty()) fail(e, f + "\nscreen then:\n" + screen.text());
    }
  };
  int status = -1;
  // The exit arrives as an exception carrying the status; exceptions of other types pass through
  // to the caller.
  try {
    runEditor(platform, sc.plain ? plainProfile : fullProfile, sc.args);
  } catch (const ProgramExit& exit) {
    status = exit.status;
  }
  platform.beforeKey = nullptr;
  // Checks whose moment never came are failures, not skipped. The loop leaves nextCheck at the
  // first check meant for the end of the run.
  for (; midway(nextCheck); ++nextCheck)
    fail(sc.expectations[nextCheck], "the editor ended before it asked for the keys after this");
  ScreenModel screen(sc.rows);
  screen.feed(platform.output);
  for (size_t n = nextCheck; n < sc.expectations.size(); ++n) {
    std::string f = check(sc.expectations[n], {screen, platform, status}, dir);
    if (!f.empty()) fail(sc.expectations[n], f);
  }
  // Added only after a failure, because an empty list is what tells the caller that the case
  // passed.
  if (!failures.empty()) failures.push_back("screen:\n" + screen.text());
  return failures;
}
