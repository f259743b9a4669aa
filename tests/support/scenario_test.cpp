// Runs every case of every scenario file under tests/scenarios.
#include "support/scenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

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

INSTANTIATE_TEST_SUITE_P(Scenarios, ScenarioTest, testing::ValuesIn(allScenarios()),
                         [](const testing::TestParamInfo<Scenario>& info) {
                           return testName(info.param);
                         });

}  // namespace
