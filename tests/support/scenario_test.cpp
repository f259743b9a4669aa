// Runs every case of every scenario file under tests/scenarios.
#include "support/scenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace {

std::vector<Scenario> allScenarios() {
  std::vector<Scenario> all;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(KAVRIN_SCENARIO_DIR)) {
    if (entry.path().extension() == ".scn") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    auto cases = parseScenarios(f.string());
    all.insert(all.end(), cases.begin(), cases.end());
  }
  return all;
}

std::string testName(const Scenario& sc) {
  std::string rel =
      std::filesystem::relative(sc.source, KAVRIN_SCENARIO_DIR).replace_extension().string();
  std::string name = rel + "_" + sc.name;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

class ScenarioTest : public testing::TestWithParam<Scenario> {};

TEST_P(ScenarioTest, Runs) {
  const Scenario& sc = GetParam();
  auto failures = runScenario(sc);
  std::string report;
  for (const auto& f : failures) report += f + "\n";
  EXPECT_TRUE(failures.empty()) << sc.source << ": case " << sc.name << "\n" << report;
}

// A check between keys lines looks at that moment, not at the end.
TEST(ScenarioRunnerTest, ChecksBetweenKeysHoldWhereTheyStand) {
  struct Case {
    const char* text;
    bool passes;
  } cases[] = {
      {"keys ione<Esc>\nrow 0 one\nkeys ddix<Esc>\nrow 0 x\n", true},
      // Holds at the end only.
      {"keys ione<Esc>\nrow 0 x\nkeys ddix<Esc>\n", false},
      // The editor left before the check's moment came.
      {"keys :q<CR>\nrow 0\nkeys ix\n", false},
      // The fault starts where it stands: the insert's record cannot be had.
      {"keys ione<Esc>\nalloc-fail-after 0\nkeys otwo<Esc>\nrow 0 one\nrow 1 ~\n", true},
  };
  TempDir dir;
  for (const Case& c : cases) {
    dir.write("case.scn", std::string("case c\n") + c.text);
    auto parsed = parseScenarios(dir.path() + "/case.scn");
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(runScenario(parsed[0]).empty(), c.passes) << c.text;
  }
  dir.write("case.scn", "case c\nkeys :q<CR>\nstatus 0\nkeys x\n");
  EXPECT_THROW(parseScenarios(dir.path() + "/case.scn"), std::runtime_error);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ScenarioTest, testing::ValuesIn(allScenarios()),
                         [](const testing::TestParamInfo<Scenario>& info) {
                           return testName(info.param);
                         });

}  // namespace
