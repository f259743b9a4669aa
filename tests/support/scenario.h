// Scenario tests as data: a starting directory, words, keys, expectations.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/screen_model.h"
#include "support/test_platform.h"

struct ScenarioExpectation {
  std::string kind;  // the directive that made it
  std::string name;  // file name, row number...
  std::string value;
  int line = 0;  // where it stands in the scenario file
  // The keys written above it: a check between keys lines holds when the
  // editor asks for the key that follows it.
  size_t keysBefore = 0;
};

// Allocations start to fail after `succeeding` more, counted from the
// moment the editor asks for the key after `keysBefore` keys.
struct AllocationFault {
  size_t keysBefore = 0;
  long succeeding = 0;
};

struct Scenario {
  std::string source;  // file the case came from
  std::string name;
  std::vector<std::string> dirs;  // made before the files
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::string keys;
  int rows = 25;
  bool plain = false;
  std::vector<AllocationFault> allocationFaults;
  std::vector<std::string> failWrite, failClose, failOpenWrite;
  int commandResult = 0;
  std::string commandOutput;
  std::vector<ScenarioExpectation> expectations;
};

inline void PrintTo(const Scenario& sc, std::ostream* os) {
  *os << sc.source << ": " << sc.name;
}

std::vector<Scenario> parseScenarios(const std::string& path);
// Runs the case; returns the failures, empty when it passed.
std::vector<std::string> runScenario(const Scenario& scenario);
