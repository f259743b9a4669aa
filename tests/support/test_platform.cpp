#include "support/test_platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

class FaultyOutputFile : public OutputFile {
 public:
  FaultyOutputFile(std::unique_ptr<OutputFile> inner, bool failWrite, bool failClose)
      : inner_(std::move(inner)), failWrite_(failWrite), failClose_(failClose) {}
  bool write(const char* data, size_t n) override {
    if (failWrite_) return false;
    return inner_->write(data, n);
  }
  // A failed file is dropped unclosed, as the real one is after a fault: a
  // temporary file vanishes instead of taking the place of the file.
  bool close() override {
    if (failWrite_ || failClose_) {
      inner_.reset();
      return false;
    }
    return inner_->close();
  }

 private:
  std::unique_ptr<OutputFile> inner_;
  bool failWrite_;
  bool failClose_;
};

class FaultyInputFile : public InputFile {
 public:
  explicit FaultyInputFile(std::unique_ptr<InputFile> inner) : inner_(std::move(inner)) {}
  long read(char* buffer, size_t n) override {
    if (reads_++ > 0) return -1;
    return inner_->read(buffer, n);
  }
  int64_t expectedSize() const override { return inner_->expectedSize(); }

 private:
  std::unique_ptr<InputFile> inner_;
  int reads_ = 0;
};

// A signal comes once the first piece has been read.
class InterruptedInputFile : public InputFile {
 public:
  InterruptedInputFile(std::unique_ptr<InputFile> inner, TestPlatform& platform, int signal)
      : inner_(std::move(inner)), platform_(platform), signal_(signal) {}
  long read(char* buffer, size_t n) override {
    const long got = inner_->read(buffer, n);
    platform_.signalCame(signal_);
    return got;
  }
  int64_t expectedSize() const override { return inner_->expectedSize(); }

 private:
  std::unique_ptr<InputFile> inner_;
  TestPlatform& platform_;
  int signal_;
};

}  // namespace

std::unique_ptr<InputFile> TestPlatform::openRead(const std::string& name, bool textMode) {
  auto file = files_.openRead(name, textMode);
  if (file && signalDuringRead.count(name)) {
    return std::make_unique<InterruptedInputFile>(std::move(file), *this,
                                                  signalDuringRead.at(name));
  }
  if (!file || !failRead.count(name)) return file;
  return std::make_unique<FaultyInputFile>(std::move(file));
}

void TestPlatform::addKeys(const std::string& bytes) {
  for (unsigned char c : bytes) keys.push_back(c);
}

int TestPlatform::readKey() {
  while (!keys.empty() && keys.front() <= signalDuringKey) {
    pending_ = signalDuringKey - keys.front();
    keys.pop_front();
    if (keys.empty()) break;
    const int key = keys.front();
    keys.pop_front();
    return key;
  }
  // As on a terminal, a signal that came ends the wait for keys.
  if (pending_ != 0) {
    signal_ = pending_;
    return -1;
  }
  if (keys.empty()) return -1;
  int key = keys.front();
  keys.pop_front();
  if (key >= 0) return key;
  signal_ = -key;
  return -1;
}

void TestPlatform::writeOutput(const char* data, size_t n) {
  ++writeCalls;
  translateNewlines(output, data, n);
}

std::optional<std::string> TestPlatform::getEnv(const char* name) {
  auto it = env.find(name);
  if (it == env.end()) return std::nullopt;
  return it->second;
}

int TestPlatform::runCommand(const std::string& command) {
  commands.push_back(command);
  output += commandOutput;
  return commandResult;
}

bool TestPlatform::allocationFails() {
  if (allocationsBeforeFailure < 0) return false;
  if (allocationsBeforeFailure == 0) return true;
  --allocationsBeforeFailure;
  return false;
}

std::unique_ptr<OutputFile> TestPlatform::withFaults(const std::string& name,
                                                     std::unique_ptr<OutputFile> file) {
  if (!file) return nullptr;
  return std::make_unique<FaultyOutputFile>(std::move(file), failWrite.count(name) > 0,
                                            failClose.count(name) > 0);
}

std::unique_ptr<OutputFile> TestPlatform::openWrite(const std::string& name, bool textMode,
                                                    std::optional<unsigned> mode) {
  if (failOpenWrite.count(name)) return nullptr;
  return withFaults(name, files_.openWrite(name, textMode, mode));
}

// The faults of a name hit the temporary file that is to become it.
std::unique_ptr<OutputFile> TestPlatform::openReplacement(const std::string& name, bool textMode,
                                                          const FileStatus& like) {
  if (failReplacement.count(name)) return nullptr;
  return withFaults(name, files_.openReplacement(name, textMode, like));
}

bool TestPlatform::copyNoReplace(const std::string& from, const std::string& to) {
  if (failCopy.count(from)) return false;
  return files_.copyNoReplace(from, to);
}

std::unique_ptr<OutputFile> TestPlatform::createNewFile(const std::string& name, bool textMode) {
  if (failOpenWrite.count(name)) return nullptr;
  return withFaults(name, files_.createNewFile(name, textMode));
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kavrin-test-XXXXXX").string();
  char* made = ::mkdtemp(pattern.data());
  path_ = made ? made : ".";
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path_ + "/" + name, std::ios::binary);
  out << bytes;
}

std::string TempDir::read(const std::string& name) const {
  std::ifstream in(path_ + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempDir::exists(const std::string& name) const {
  return std::filesystem::exists(path_ + "/" + name);
}
