// The pattern engine over every line of a generated 1,000,000-line text, as a
// search through a large file runs it, beside `grep -c -E` of the same
// pattern on the same text. Prints the ratios; never fails on them.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVRIN_BENCH=ON
//   ninja -C build-bench regex_bench && build-bench/regex_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "search/regex_match.h"

namespace {

struct Subject {
  const char* name;
  const char* pattern;
};

const Subject subjects[] = {
    {"literal", "tiger"},
    {"set with repetition", "[a-z]+ing"},
    {"anchored", "^the"},
    {"alternation", "cat|dog"},
};

constexpr int lineCount = 1000000;

class QuietErrors : public PatternErrorReporter {
 public:
  void reportPatternError(const char* message) override {
    std::fprintf(stderr, "pattern error: %s\n", message);
  }
};

// Prose-like lines of a few words, with numbers now and then.
std::vector<std::string> makeLines() {
  const char* words[] = {"the",     "quick", "brown",   "fox",     "jumps",  "over",   "lazy",
                         "dog",     "cat",   "running", "editor",  "buffer", "line",   "search",
                         "pattern", "tiger", "string",  "moving",  "cursor", "screen", "window",
                         "keeping", "file",  "write",   "reading", "marks",  "undo",   "yank"};
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> wordCount(3, 12);
  std::uniform_int_distribution<int> word(0, int(std::size(words)) - 1);
  std::uniform_int_distribution<int> percent(0, 99);
  std::vector<std::string> lines;
  lines.reserve(lineCount);
  for (int i = 0; i < lineCount; ++i) {
    std::string line;
    for (int n = wordCount(random); n > 0; --n) {
      if (!line.empty()) line += ' ';
      std::string chosen = words[word(random)];
      // Most occurrences of the literal's word are spoiled, so it is rare.
      if (chosen == "tiger" && percent(random) < 90) chosen = "tigre";
      line += chosen;
      if (percent(random) < 5) {
        line += ' ';
        line += std::to_string(percent(random) * 37);
      }
    }
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string>& lines() {
  static std::vector<std::string> all = makeLines();
  return all;
}

long countMatches(CompiledPattern* compiled, PatternErrorReporter& errors) {
  long matches = 0;
  for (const std::string& line : lines()) matches += executePattern(compiled, line.c_str(), errors);
  return matches;
}

std::map<std::string, double> engineMilliseconds;
std::map<std::string, long> engineMatches;

void matchEveryLine(benchmark::State& state, const Subject* subject) {
  QuietErrors errors;
  PatternHandle compiled = compilePattern(subject->pattern, errors);
  long matches = 0;
  for (auto _ : state) {
    matches = countMatches(compiled.get(), errors);
    benchmark::DoNotOptimize(matches);
  }
  state.counters["matching lines"] = double(matches);
  engineMatches[subject->name] = matches;
}

// Keeps each run's time per iteration for the table of ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      double seconds = run.real_accumulated_time / double(run.iterations);
      engineMilliseconds[run.benchmark_name()] = seconds * 1000;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// The best of a few runs of grep over the file, with its count.
double grepMilliseconds(const std::string& pattern, const std::string& file, long& count) {
  std::string command = "LC_ALL=C grep -c -E '" + pattern + "' '" + file + "'";
  double best = -1;
  for (int run = 0; run < 5; ++run) {
    auto start = std::chrono::steady_clock::now();
    FILE* output = popen(command.c_str(), "r");
    if (!output) return -1;
    count = -1;
    if (std::fscanf(output, "%ld", &count) != 1) count = -1;
    pclose(output);
    std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (best < 0 || took.count() < best) best = took.count();
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("regex_bench." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string file = (dir / "text").string();
  {
    std::ofstream out(file);
    for (const std::string& line : lines()) out << line << '\n';
  }
  for (const Subject& subject : subjects) {
    benchmark::RegisterBenchmark(subject.name, matchEveryLine, &subject)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n%-22s %-12s %10s %10s %7s %10s %10s\n", "subject", "pattern", "kavrin ms",
              "grep ms", "ratio", "matches", "grep -c");
  for (const Subject& subject : subjects) {
    long grepCount = -1;
    double grep = grepMilliseconds(subject.pattern, file, grepCount);
    auto engine = engineMilliseconds.find(subject.name);
    if (engine == engineMilliseconds.end()) continue;
    std::printf("%-22s %-12s %10.1f %10.1f %7.2f %10ld %10ld\n", subject.name, subject.pattern,
                engine->second, grep, grep > 0 ? engine->second / grep : 0.0,
                engineMatches[subject.name], grepCount);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
