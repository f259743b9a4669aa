// The platform the tests run the editor on: scripted keys, captured output,
// an environment of its own, recorded pauses and commands, injected faults.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/system_platform.h"

// The steps of a save, which a test can fail or act between.
enum class SaveStep {
  createTemporary,
  copyTo,
  linkTo,
  renameNoReplace,
  replaceWith,
  remove,
  flushFolder,
  openInPlace,
  write,  // the first write to a file the save made or opened
  close,
};

// A step that fails: before it is done (nothing happens), or after it is
// done (it happened, and is reported as failed).
struct StepFault {
  SaveStep step;
  bool after = false;
  int occurrence = 1;  // the first time the save takes that step, or a later one
  StepResult result = StepResult::failed;
};

// Thrown by exitProgram so that a test gets control back.
struct ProgramExit {
  int status;
};

class TestPlatform : public Platform {
 public:
  std::deque<int> keys;
  std::string output;  // exactly what the terminal received
  std::string errors;  // standard error
  std::map<std::string, std::string> env;
  std::vector<int> pauses;
  std::vector<std::string> commands;  // run by the command runner
  int commandResult = 0;
  std::string commandOutput;  // what a command writes to the terminal
  int writeCalls = 0;
  // Allocations left before they start to fail; negative never fails.
  long allocationsBeforeFailure = -1;
  // Saves of these names can neither make a file nor open one.
  std::set<std::string> failOpenWrite;
  std::set<std::string> failWrite;  // writes report an error (a full disk)
  std::set<std::string> failClose;
  std::set<std::string> failRead;  // reads fail after the first one
  // No new file for these can keep their owner, group or attributes.
  std::set<std::string> failReplacement;
  std::set<std::string> failCopy;  // copies of these fail (a full disk)
  std::optional<StepFault> stepFault;
  // Runs before each step of a save: what another user does meanwhile.
  std::function<void(SaveStep)> beforeStep;
  std::vector<SaveStep> stepsTaken;

  // Records a step of a save and tells how it is to go wrong, if at all.
  enum class Fault { none, before, after };
  Fault takeStep(SaveStep step);

  bool keyboardTerminal = false;     // keys as from a terminal, not a pipe
  std::optional<WindowSize> window;  // none: the output goes to no terminal

  void addKeys(const std::string& bytes);
  // The signal arrives when the keys before it have been read.
  void addSignal(int signal) { keys.push_back(-signal); }
  // The signal arrives while the editor acts on the key after it.
  void addSignalDuringKey(int signal) { keys.push_back(signalDuringKey - signal); }
  // Files whose reading a signal interrupts after their first piece.
  std::map<std::string, int> signalDuringRead;
  // What the editor registered for the handler of a crash.
  const CrashRescue* crashRescue = nullptr;
  long pid = 4242;

  int readKey() override;
  void writeOutput(const char* data, size_t n) override;
  void writeError(const std::string& text) override { errors += text; }
  std::optional<std::string> getEnv(const char* name) override;
  void sleepSeconds(int seconds) override { pauses.push_back(seconds); }
  int runCommand(const std::string& command) override;
  [[noreturn]] void exitProgram(int status) override { throw ProgramExit{status}; }
  bool allocationFails() override;
  bool keyboardIsTerminal() override { return keyboardTerminal; }
  std::optional<WindowSize> windowSize() override { return window; }
  int takeSignal() override { return std::exchange(signal_, 0); }
  [[noreturn]] void endBySignal(int signal) override { throw ProgramExit{128 + signal}; }
  int endingSignal() override { return pending_; }
  void setCrashRescue(const CrashRescue* rescue) override { crashRescue = rescue; }
  long processId() override { return pid; }
  bool nameTooLong(const std::string& name) override { return files_.nameTooLong(name); }
  // A signal that comes while the editor works, as from outside.
  void signalCame(int signal) { pending_ = signal; }

  std::unique_ptr<InputFile> openRead(const std::string& name, bool textMode) override;
  FileIdentity identify(const std::string& name) override { return files_.identify(name); }
  std::unique_ptr<SaveTarget> openForSave(const std::string& name) override;
  std::unique_ptr<OutputFile> createNewFile(const std::string& name, bool textMode) override;
  bool removeFile(const std::string& name) override { return files_.removeFile(name); }
  std::optional<FileStatus> fileStatus(const std::string& name) override {
    return files_.fileStatus(name);
  }
  bool sameFile(const std::string& a, const std::string& b) override {
    return files_.sameFile(a, b);
  }
  // Faults of the name hit the output files a save of it makes.
  std::unique_ptr<OutputFile> withFaults(const std::string& name, std::unique_ptr<OutputFile> file);

 private:
  static constexpr int signalDuringKey = -1000;
  SystemPlatform files_;
  std::map<SaveStep, int> stepCounts_;
  int signal_ = 0;
  int pending_ = 0;  // came during the work, awaits the editor
};

// A fresh temporary directory made the working directory for a test's life.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::string path_;
  std::string previous_;
};
