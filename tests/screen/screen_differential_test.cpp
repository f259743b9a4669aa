// Random sessions of keys, checked after every key in both profiles (see
// screen_differential.h). By default a few fixed seeds. For a run beside the
// fuzzers, or a longer one by hand:
//   KAVRIN_DIFFERENTIAL_SECONDS=600 build-test/kavrin_tests --gtest_filter='ScreenDifferential*'
// runs new seeds for that long; KAVRIN_DIFFERENTIAL_SEED=S replays one. A
// failure prints its seed and the session shrunk, as scenario lines.
#include "screen/screen_differential.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>

#include "support/keys.h"

namespace {

using namespace differential;

std::string shrunkReport(const Session& session, const Failure& failure,
                         const OutputFilter& filter = nullptr) {
  const Session small = shrink(session, failure, filter);
  const auto again = runSession(small, filter);
  return describe(small, again ? *again : failure);
}

// Fails the test with the first session that fails, shrunk.
void runSeeds(uint64_t first, uint64_t count, std::chrono::seconds limit) {
  const auto start = std::chrono::steady_clock::now();
  uint64_t run = 0;
  for (; run < count; ++run) {
    if (limit.count() > 0 && std::chrono::steady_clock::now() - start > limit) break;
    const Session session = generateSession(first + run);
    if (auto failure = runSession(session)) {
      ADD_FAILURE() << shrunkReport(session, *failure);
      return;
    }
  }
  if (count > 1) std::cout << run << " sessions from seed " << first << " agreed\n";
}

TEST(ScreenDifferentialTest, EveryKeyLeavesTheScreenOfARedrawInBothProfiles) {
  if (const char* seed = std::getenv("KAVRIN_DIFFERENTIAL_SEED")) {
    runSeeds(std::stoull(seed), 1, std::chrono::seconds(0));
  } else if (const char* seconds = std::getenv("KAVRIN_DIFFERENTIAL_SECONDS")) {
    const uint64_t first = (uint64_t{std::random_device{}()} << 32) | std::random_device{}();
    runSeeds(first, UINT64_MAX, std::chrono::seconds(std::stoll(seconds)));
  } else {
    runSeeds(1, 12, std::chrono::seconds(0));
  }
}

// The checks see a terminal that missed its row deletions, and the report
// keeps only what it takes to show that.
TEST(ScreenDifferentialTest, ABrokenScreenIsCaughtAndShrunk) {
  const OutputFilter noRowDeletion = [](std::string bytes) {
    for (size_t at; (at = bytes.find("\x1b[1M")) != std::string::npos;) bytes.erase(at, 4);
    return bytes;
  };
  for (uint64_t seed = 1; seed < 200; ++seed) {
    const Session session = generateSession(seed);
    const auto failure = runSession(session, noRowDeletion);
    if (!failure) continue;
    EXPECT_EQ(failure->kind, "redraw") << describe(session, *failure);
    const Session small = shrink(session, *failure, noRowDeletion);
    EXPECT_LT(small.keys.size(), session.keys.size());
    const auto again = runSession(small, noRowDeletion);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->kind, "redraw");
    EXPECT_FALSE(runSession(small).has_value()) << describe(small, *again);
    return;
  }
  FAIL() << "no session deleted a row";
}

// The report's keys read back as the same keys in a scenario.
TEST(ScreenDifferentialTest, KeysInNotationReadBack) {
  std::string every;
  for (int k = 0; k < 256; ++k) every += static_cast<char>(k);
  EXPECT_EQ(parseKeys(keyNotation(every)), every);
  const Session session = generateSession(7);
  EXPECT_EQ(parseKeys(keyNotation(session.keys)), session.keys);
}

}  // namespace
