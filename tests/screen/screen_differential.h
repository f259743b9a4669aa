// Random sessions of keys over awkward files, each run in both terminal
// profiles, with the screen checked after every key: the screen built up
// key by key against a fresh redraw of the same state, the redraw against a
// model of the layout, the cursor against where the buffer's cursor lies,
// Ctrl-G against the line the cursor is on, one profile against the other,
// and at the end the files both wrote.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace differential {

struct GeneratedFile {
  std::string name;
  std::vector<std::string> lines;
  bool crlf = false;
  bool lastLineEnd = true;
  std::string bytes() const;
};

struct Session {
  uint64_t seed = 0;
  std::vector<GeneratedFile> files;  // the first is the one edited
  std::string keys;
};

// The same seed gives the same session on every machine.
Session generateSession(uint64_t seed);

struct Failure {
  std::string kind;  // the check that failed; shrinking keeps to it
  std::string detail;
  size_t keysTaken = 0;  // keys the editor had read when it failed
};

// What the terminal receives on its way there: a test breaks it to see the
// checks fail.
using OutputFilter = std::function<std::string(const std::string&)>;

std::optional<Failure> runSession(const Session& session, const OutputFilter& filter = nullptr);
// A session with keys and lines removed for as long as it fails the same
// check.
Session shrink(const Session& session, const Failure& failure,
               const OutputFilter& filter = nullptr);
// The seed, the failure, and the session as scenario lines.
std::string describe(const Session& session, const Failure& failure);
// Keys in the scenarios' notation.
std::string keyNotation(const std::string& keys);

}  // namespace differential
