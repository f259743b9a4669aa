// The rescue file kept current, on the 1,000,000-line file of about 48 MB:
// keys typed at a steady pace (one every 20 ms) while the editor rewrites
// the rescue file every 5 seconds of its clock, which here runs five times
// as fast as real time, so that a rewrite starts about once a second. The
// rewrites are real: forked processes writing the whole buffer beside the
// file and flushing it to the disk.
//
// Prints each key's response (goal: none above 5 ms) and the editor's own
// time per rewrite (goal: under 2 ms): the fork, plus what the keys after it
// cost beyond the keys of the same run with no rewrite under way (the pages
// the editor then touches are copied once).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "editor.h"
#include "platform/system_platform.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int keyCount = 600;
constexpr auto keyPace = std::chrono::milliseconds(20);
constexpr int clockSpeed = 5;

struct Finished {};

double msBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

struct Key {
  Clock::time_point given;
  Clock::time_point done;
  bool duringRewrite;
};

// The system's own files and processes; keys from a script at a steady
// pace, the output dropped.
class BenchPlatform : public SystemPlatform {
 public:
  BenchPlatform(std::string script, bool keeping) : script_(std::move(script)), keeping_(keeping) {}

  std::vector<Key> keys;
  std::vector<double> forks;           // ms
  std::vector<double> rewriteLengths;  // ms, from the fork to the reap

  int readKey() override {
    const auto asked = Clock::now();
    if (!keys.empty()) keys.back().done = asked;
    if (next_ >= script_.size()) return -1;
    paced_ += keyPace;
    std::this_thread::sleep_until(std::max(paced_, asked));
    keys.push_back({Clock::now(), {}, running_});
    return static_cast<unsigned char>(script_[next_++]);
  }
  bool keyWithin(int64_t) override { return true; }
  // Without a clock the editor keeps no rescue file.
  int64_t nowMs() override {
    if (!keeping_) return 0;
    return static_cast<int64_t>(msBetween(start_, Clock::now())) * clockSpeed;
  }
  bool startBackground(const BackgroundWork& work) override {
    const auto before = Clock::now();
    const bool started = SystemPlatform::startBackground(work);
    const auto after = Clock::now();
    if (started) {
      forks.push_back(msBetween(before, after));
      forkedAt_ = after;
      running_ = true;
    }
    return started;
  }
  std::optional<bool> backgroundEnded(std::optional<FileIdentity>& told) override {
    auto ended = SystemPlatform::backgroundEnded(told);
    if (ended && running_) {
      running_ = false;
      rewriteLengths.push_back(msBetween(forkedAt_, Clock::now()));
    }
    return ended;
  }
  void writeOutput(const char*, size_t) override {}
  void writeError(const std::string&) override {}
  [[noreturn]] void exitProgram(int) override { throw Finished{}; }

 private:
  std::string script_;
  bool keeping_;
  size_t next_ = 0;
  bool running_ = false;
  Clock::time_point start_ = Clock::now();
  Clock::time_point paced_ = Clock::now();
  Clock::time_point forkedAt_;
};

std::string generate(int32_t lines) {
  std::string text;
  for (int32_t i = 1; i <= lines; ++i) {
    text += "line " + std::to_string(i) + " of some text, with words.and punctuation\n";
  }
  return text;
}

// Changes all through the typing: a character deleted on each line going
// down, now and then a line opened and typed.
std::string script() {
  std::string keys;
  while (keys.size() < keyCount) keys += keys.size() % 100 < 90 ? "jx" : "otyped\x1b";
  keys.resize(keyCount);
  return keys;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

void printRow(const char* what, const std::vector<double>& values) {
  std::printf("%-48s %6zu %9.3f %9.3f %9.3f\n", what, values.size(), percentile(values, 0.5),
              percentile(values, 0.99), percentile(values, 1.0));
}

// The editor's own processor time, in milliseconds: a process it forks
// counts only once reaped, and apart.
double ownTime() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct Run {
  std::vector<Key> keys;
  std::vector<double> forks;
  std::vector<double> rewriteLengths;
  double ownMs = 0;
};

Run typeAway(bool keeping) {
  BenchPlatform platform(script(), keeping);
  Run run;
  {
    Editor ed(platform, fullProfile);
    termInit(ed);
    allocScreenImages(ed);
    initBuffer(ed);
    clearScreen(ed);
    readFile(ed, "bench.txt", ed.buffer.fileStart, false);
    updateScreen(ed);
    const double before = ownTime();
    try {
      editLoop(ed);
    } catch (const Finished&) {
    }
    run.ownMs = ownTime() - before;
  }
  run.keys = platform.keys;
  run.forks = platform.forks;
  run.rewriteLengths = platform.rewriteLengths;
  return run;
}

std::vector<double> responses(const Run& run, int which) {
  std::vector<double> costs;
  for (const Key& key : run.keys) {
    if (key.done == Clock::time_point{}) continue;
    if (which == 1 && key.duringRewrite) continue;
    if (which == 2 && !key.duringRewrite) continue;
    costs.push_back(msBetween(key.given, key.done));
  }
  return costs;
}

}  // namespace

int main() {
  char folder[] = "/tmp/kavrin-rescue-bench-XXXXXX";
  const char* made = ::mkdtemp(folder);
  if (made == nullptr) return 1;
  std::filesystem::current_path(made);
  std::ofstream("bench.txt", std::ios::binary) << generate(1000000);
  const Run without = typeAway(false);
  const Run with = typeAway(true);
  std::filesystem::current_path("/");
  std::filesystem::remove_all(made);

  std::printf("1,000,000 lines, %d keys one every %lld ms, rescue rewrites by forked processes\n",
              keyCount, static_cast<long long>(keyPace.count()));
  std::printf("%-48s %6s %9s %9s %9s\n", "in milliseconds", "count", "median", "99%", "max");
  printRow("key response, no rescue file kept", responses(without, 0));
  printRow("key response, rewrites (goal: max < 5)", responses(with, 0));
  printRow("key response, no rewrite under way", responses(with, 1));
  printRow("key response, a rewrite under way", responses(with, 2));
  printRow("fork", with.forks);
  printRow("rewrite from fork to reap (apart)", with.rewriteLengths);
  const double perRewrite =
      with.forks.empty() ? 0
                         : (with.ownMs - without.ownMs) / static_cast<double>(with.forks.size());
  std::printf("editor's own processor time: %.1f ms without, %.1f ms with %zu rewrites\n",
              without.ownMs, with.ownMs, with.forks.size());
  std::printf("editor's own time per rewrite (fork and all after it; goal: < 2): %.3f ms\n",
              perRewrite);
  return 0;
}
