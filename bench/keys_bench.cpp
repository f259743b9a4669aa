// Time per key on a 1,000-line and a 1,000,000-line buffer: motions, scrolls
// and insertions, among them O near the top and o in the middle, which give
// new lines keys (O renumbers the whole buffer). Prints the figures; the goal
// is no key above 5 ms on the large buffer.
//
// Then the same on two lines of 10 MB each, beside the floor of one memmove
// of such a line: a motion within 2 ms, a change within 5 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../fuzz/key_stream.h"
#include "editor.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Finished {};

// Keys from a script; the moment each key is asked for is recorded, so the
// time between two requests is what the earlier key cost.
class BenchPlatform : public Platform {
 public:
  BenchPlatform(const std::string& file, const std::string& keys) : file_(file), keys_(keys) {}
  std::vector<Clock::time_point> asked;

  int readKey() override {
    asked.push_back(Clock::now());
    return next_ < keys_.size() ? static_cast<unsigned char>(keys_[next_++]) : -1;
  }
  void writeOutput(const char*, size_t) override {}
  void writeError(const std::string&) override {}
  std::optional<std::string> getEnv(const char*) override { return std::nullopt; }
  void sleepSeconds(int) override {}
  int runCommand(const std::string&) override { return -1; }
  [[noreturn]] void exitProgram(int) override { throw Finished{}; }
  std::unique_ptr<InputFile> openRead(const std::string&, bool) override {
    return std::make_unique<keystream::MemoryInput>(file_);
  }
  bool removeFile(const std::string&) override { return false; }
  std::optional<FileStatus> fileStatus(const std::string&) override { return std::nullopt; }
  bool sameFile(const std::string& a, const std::string& b) override { return a == b; }

 private:
  const std::string& file_;
  const std::string& keys_;
  size_t next_ = 0;
};

struct Step {
  const char* name;
  std::string keys;
};

// The middle line number is written for the large buffer; on the small one
// it lands on the last line.
const std::vector<Step> script = {
    {"j x5", "jjjjj"},
    {"k x5", "kkkkk"},
    {"w b e", "wbe"},
    {"$ 0 ^", "$0^"},
    {"G (end)", "G"},
    {"1G (start)", "1G"},
    {"500000G", "500000G"},
    {"Ctrl-F x3", "\x06\x06\x06"},
    {"Ctrl-B", "\x02"},
    {"Ctrl-D Ctrl-U", "\x04\x15"},
    {"Ctrl-E Ctrl-Y", "\x05\x19"},
    {"H M L", "HML"},
    {"z. z- z<CR>", "z.z-z\r"},
    {"o in the middle", "o"},
    {"typing", "some text"},
    {"Return", "\r"},
    {"Esc", "\x1b"},
    {"5G", "5G"},
    {"O near the top", "O"},
    {"typing", "top"},
    {"Esc", "\x1b"},
    {"A, typing, Esc", "A more\x1b"},
    {"% in the line", "A (x)\x1b%"},
    {"]] to the end", "]]"},
    {"[[ to the start", "G[["},
    {"dd in the middle", "500000Gdd"},
};

// On two long lines; the cursor starts at the first one's start.
const std::vector<Step> longLineScript = {
    {"l x5", "lllll"},
    {"w x5", "wwwww"},
    {"$", "$"},
    {"h x5 at the end", "hhhhh"},
    {"x at the end", "x"},
    {"0", "0"},
    {"x x5 at the start", "xxxxx"},
    {"j k", "jk"},
    {"Ctrl-L", "\x0c"},
    {"i at the start", "i"},
    {"typing", "some text"},
    {"Esc", "\x1b"},
    {"A", "A"},
    {"typing at the end", "more"},
    {"Esc", "\x1b"},
    {"J of the two", "J"},
    {"$ on the joined", "$"},
};

std::string keysOf(const std::vector<Step>& steps) {
  std::string keys;
  for (const Step& s : steps) keys += s.keys;
  return keys;
}

std::string generate(int32_t lines) {
  std::string text;
  for (int32_t i = 1; i <= lines; ++i) {
    text += "line " + std::to_string(i) + " of some text, with words.and punctuation\n";
  }
  return text;
}

// The cost of each key of the script, in microseconds.
std::vector<double> timeKeys(const std::string& file, const std::string& keys) {
  BenchPlatform platform(file, keys);
  Editor ed(platform, fullProfile);
  termInit(ed);
  allocScreenImages(ed);
  initBuffer(ed);
  clearScreen(ed);
  readFile(ed, "bench.txt", ed.buffer.fileStart, false);
  updateScreen(ed);
  try {
    editLoop(ed);
  } catch (const Finished&) {
  }
  std::vector<double> cost;
  for (size_t i = 1; i < platform.asked.size(); ++i) {
    cost.push_back(
        std::chrono::duration<double, std::micro>(platform.asked[i] - platform.asked[i - 1])
            .count());
  }
  return cost;
}

// The floor: one walk over the line list of a buffer read from `file`, as
// counting, renumbering and section motions make, in microseconds.
double walkCost(const std::string& file) {
  BenchPlatform platform(file, "");
  Editor ed(platform, fullProfile);
  termInit(ed);
  allocScreenImages(ed);
  initBuffer(ed);
  readFile(ed, "bench.txt", ed.buffer.fileStart, false);
  const auto start = Clock::now();
  const int32_t n = countLines(ed.buffer.fileStart, ed.buffer.fileEnd);
  const auto end = Clock::now();
  return n > 0 ? std::chrono::duration<double, std::micro>(end - start).count() : 0;
}

// The median over runs of each key's cost.
std::vector<double> medianCosts(const std::string& file, const std::string& keys, int runs) {
  std::vector<std::vector<double>> all;
  for (int r = 0; r < runs; ++r) all.push_back(timeKeys(file, keys));
  std::vector<double> median(keys.size());
  for (size_t k = 0; k < keys.size(); ++k) {
    std::vector<double> samples;
    for (const auto& run : all) samples.push_back(run[k]);
    std::sort(samples.begin(), samples.end());
    median[k] = samples[samples.size() / 2];
  }
  return median;
}

constexpr size_t longLineBytes = 10'000'000;

// Words, blanks and punctuation, as in a long generated or minified line.
std::string longLine() {
  const std::string words = "line of some text, with words.and punctuation {x: [1, 2]}; ";
  std::string line;
  line.reserve(longLineBytes + words.size());
  while (line.size() < longLineBytes) line += words;
  line.resize(longLineBytes);
  return line;
}

// The floor: one memmove of a long line by a byte, the least a change that
// shifts the line's bytes must do; the best of a few, in microseconds.
double memmoveCost(std::string line) {
  benchmark::DoNotOptimize(line.data());
  double best = 1e30;
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    std::memmove(line.data(), line.data() + 1, line.size() - 1);
    benchmark::ClobberMemory();
    const auto end = Clock::now();
    best = std::min(best, std::chrono::duration<double, std::micro>(end - start).count());
  }
  return best;
}

void printLongLineCosts(int runs) {
  const std::string line = longLine();
  const std::vector<double> cost =
      medianCosts(line + "\n" + line + "\n", keysOf(longLineScript), runs);
  const double floor = memmoveCost(line);
  std::printf("\ntwo lines of %zu bytes, median of %d runs, in microseconds\n", longLineBytes,
              runs);
  std::printf("%-20s %6s %14s %14s\n", "keys", "count", "max", "max / floor");
  size_t at = 0;
  for (const Step& s : longLineScript) {
    double most = 0;
    for (size_t i = 0; i < s.keys.size(); ++i, ++at) most = std::max(most, cost[at]);
    std::printf("%-20s %6zu %14.1f %14.2f\n", s.name, s.keys.size(), most, most / floor);
  }
  std::printf("floor, one memmove of the line: %.1f us\n", floor);
}

}  // namespace

int main() {
  const int runs = 5;
  const std::string keys = keysOf(script);
  const std::vector<double> small = medianCosts(generate(1000), keys, runs);
  const std::vector<double> large = medianCosts(generate(1000000), keys, runs);
  std::printf("time per key, median of %d runs, in microseconds (goal: none above 5000)\n", runs);
  std::printf("%-20s %6s %14s %14s %14s\n", "keys", "count", "1k lines max", "1M lines max",
              "1M lines mean");
  size_t at = 0;
  double worst = 0;
  for (const Step& s : script) {
    double smallMax = 0, largeMax = 0, largeSum = 0;
    for (size_t i = 0; i < s.keys.size(); ++i, ++at) {
      smallMax = std::max(smallMax, small[at]);
      largeMax = std::max(largeMax, large[at]);
      largeSum += large[at];
    }
    worst = std::max(worst, largeMax);
    std::printf("%-20s %6zu %14.1f %14.1f %14.1f\n", s.name, s.keys.size(), smallMax, largeMax,
                largeSum / static_cast<double>(s.keys.size()));
  }
  std::printf("slowest key on 1M lines: %.1f us (%s)\n", worst,
              worst <= 5000 ? "within the goal" : "ABOVE the goal");
  std::printf("floor, one walk over the 1M-line list: %.1f us\n", walkCost(generate(1000000)));
  printLongLineCosts(runs);
  return 0;
}
