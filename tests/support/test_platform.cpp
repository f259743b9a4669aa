/*
 * Puts scripted keys, time and signals, and failures on demand, in front of a real file layer, so
 * a test still acts on actual files. openForSave returns a wrapper whose changing steps go through
 * takeStep, which records and counts them and says whether one fails before or after it is done.
 * Files a save makes or opens are wrapped too, so their first write and their close count as steps
 * of the same save. keysTaken_ ties pauses to places in the key queue, and keyWithin moves the
 * clock as it spends them. The wrappers keep a reference to the TestPlatform, which must outlive
 * them.
 */
#include "support/test_platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "support/temporary_folder.h"

namespace {

class FaultyOutputFile : public OutputFile {
 public:
  FaultyOutputFile(std::unique_ptr<OutputFile> inner, TestPlatform& platform, bool failWrite,
                   bool failClose)
      : inner_(std::move(inner)),
        platform_(platform),
        failWrite_(failWrite),
        failClose_(failClose) {}
  bool write(const char* data, size_t n) override {
    // Only the first write counts as a step, however many pieces the data comes in.
    if (!wrote_) {
      wrote_ = true;
      const auto fault = platform_.takeStep(SaveStep::write);
      // failWrite_ stays set, so this write and the later ones fail without reaching the real
      // file.
      if (fault == TestPlatform::Fault::before) failWrite_ = true;
      if (fault == TestPlatform::Fault::after) {
        // The bytes do reach the file here, yet the caller is told that they did not.
        inner_->write(data, n);
        failWrite_ = true;
        return false;
      }
    }
    if (failWrite_) return false;
    return inner_->write(data, n);
  }
  // inner_ is null once a close has failed without being done, and the identity is then an empty
  // one.
  FileIdentity identity() const override { return inner_ ? inner_->identity() : FileIdentity{}; }
  bool touched() const override { return inner_ ? inner_->touched() : touched_; }
  // A failed file is dropped unclosed, as the real one is after a fault.
  bool close() override {
    // The step is taken even when a write has already failed, so that close still shows in
    // stepsTaken and in the count.
    const auto fault = platform_.takeStep(SaveStep::close);
    if (fault == TestPlatform::Fault::after) {
      inner_->close();
      return false;
    }
    if (failWrite_ || failClose_ || fault == TestPlatform::Fault::before) {
      // The answer must be kept before inner_ goes, since touched() may still be asked after the
      // failed close.
      touched_ = inner_->touched();
      inner_.reset();
      return false;
    }
    return inner_->close();
  }

 private:
  std::unique_ptr<OutputFile> inner_;
  TestPlatform& platform_;
  bool wrote_ = false;
  bool touched_ = false;
  bool failWrite_;
  bool failClose_;
};

// The POSIX layer's steps, with the test's faults and hooks between them.
class FaultySaveTarget : public SaveTarget {
 public:
  FaultySaveTarget(std::unique_ptr<SaveTarget> inner, TestPlatform& platform, std::string name)
      : inner_(std::move(inner)), platform_(platform), name_(std::move(name)) {}

  // These questions pass straight through: they are not steps, so they neither run the hook nor
  // shift the count of an occurrence.
  FileIdentity identity() const override { return inner_->identity(); }
  FileStatus status() const override { return inner_->status(); }
  bool writable() const override { return inner_->writable(); }
  bool ownerKeepable() const override { return inner_->ownerKeepable(); }
  bool kernelRefuses() const override { return inner_->kernelRefuses(); }
  bool carriesCapabilities() const override { return inner_->carriesCapabilities(); }
  std::string ownName() const override { return inner_->ownName(); }
  std::string folderPrefix() const override { return inner_->folderPrefix(); }
  FileIdentity folderIdentity() const override { return inner_->folderIdentity(); }
  std::string folderPath() const override { return inner_->folderPath(); }
  std::string filePath() const override { return inner_->filePath(); }
  bool nameFree(const std::string& name) override { return inner_->nameFree(name); }

  StepResult createTemporary(bool textMode, NewFile kind, const FileStatus& like,
                             std::unique_ptr<OutputFile>& file, std::string& name) override {
    // Faults set by name are looked up under the name being saved, not the temporary one. They
    // return before the step is taken, so it is not recorded and beforeStep does not run.
    if (platform_.failOpenWrite.count(name_)) return StepResult::failed;
    if (kind == NewFile::replacement && platform_.failReplacement.count(name_)) {
      return StepResult::cannotKeep;
    }
    return opened(SaveStep::createTemporary, file,
                  [&] { return inner_->createTemporary(textMode, kind, like, file, name); });
  }
  StepResult copyTo(const std::string& name) override {
    if (platform_.failCopy.count(name_)) return StepResult::noRoom;
    return run(SaveStep::copyTo, [&] { return inner_->copyTo(name); });
  }
  StepResult linkTo(const std::string& name) override {
    return run(SaveStep::linkTo, [&] { return inner_->linkTo(name); });
  }
  StepResult renameNoReplace(const std::string& from, const std::string& to) override {
    return run(SaveStep::renameNoReplace, [&] { return inner_->renameNoReplace(from, to); });
  }
  StepResult replaceWith(const std::string& from) override {
    return run(SaveStep::replaceWith, [&] { return inner_->replaceWith(from); });
  }
  bool remove(const std::string& name) override {
    // remove and removeOwn count as the same step: with occurrence 2, a remove followed by a
    // removeOwn fails at the removeOwn. An injected result other than done comes out as false.
    return run(SaveStep::remove, [&] {
             return inner_->remove(name) ? StepResult::done : StepResult::failed;
           }) == StepResult::done;
  }
  bool removeOwn() override {
    return run(SaveStep::remove, [&] {
             return inner_->removeOwn() ? StepResult::done : StepResult::failed;
           }) == StepResult::done;
  }
  bool flushFolder() override {
    return run(SaveStep::flushFolder, [&] {
             return inner_->flushFolder() ? StepResult::done : StepResult::failed;
           }) == StepResult::done;
  }
  StepResult openInPlace(bool textMode, int64_t newLength,
                         std::unique_ptr<OutputFile>& file) override {
    if (platform_.failOpenWrite.count(name_)) return StepResult::failed;
    return opened(SaveStep::openInPlace, file,
                  [&] { return inner_->openInPlace(textMode, newLength, file); });
  }

 private:
  template <class Step>
  StepResult run(SaveStep step, Step&& doStep) {
    // takeStep reports a fault only when stepFault is set, which is why it can be dereferenced
    // below without a check.
    const auto fault = platform_.takeStep(step);
    if (fault == TestPlatform::Fault::before) return platform_.stepFault->result;
    // With a fault after the step, the real result is dropped and the injected one returned, even
    // if the step itself failed.
    const StepResult result = doStep();
    if (fault == TestPlatform::Fault::after) return platform_.stepFault->result;
    return result;
  }

  // A file the step made or opened carries the faults of the name.
  template <class Step>
  StepResult opened(SaveStep step, std::unique_ptr<OutputFile>& file, Step&& doStep) {
    const StepResult result = run(step, doStep);
    if (result == StepResult::done) {
      // Wrapped under the name being saved, so failWrite and failClose for that name also hit its
      // temporary file.
      file = platform_.withFaults(name_, std::move(file));
    } else {
      file.reset();  // a step made and then failed drops its file unwritten
    }
    return result;
  }

  std::unique_ptr<SaveTarget> inner_;
  TestPlatform& platform_;
  std::string name_;
};

class FaultyInputFile : public InputFile {
 public:
  explicit FaultyInputFile(std::unique_ptr<InputFile> inner) : inner_(std::move(inner)) {}
  long read(char* buffer, size_t n) override {
    // The first read passes through and each later one returns -1, while expectedSize still gives
    // the real file's size.
    if (reads_++ > 0) return -1;
    return inner_->read(buffer, n);
  }
  int64_t expectedSize() const override { return inner_->expectedSize(); }
  FileIdentity identity() const override { return inner_->identity(); }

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
    // Set after every read, also one that finds the end; the bytes just read are still handed
    // over.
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
  // A name in both signalDuringRead and failRead gets only the signal.
  if (file && signalDuringRead.count(name)) {
    return std::make_unique<InterruptedInputFile>(std::move(file), *this,
                                                  signalDuringRead.at(name));
  }
  if (!file || !failRead.count(name)) return file;
  return std::make_unique<FaultyInputFile>(std::move(file));
}

void TestPlatform::addKeys(const std::string& bytes) {
  // Taken as unsigned char so that bytes from 0x80 up stay positive; negative entries in the queue
  // stand for signals.
  for (unsigned char c : bytes) keys.push_back(c);
}

void TestPlatform::addPause(int64_t ms) {
  // The pause is tied to the next entry to be queued: with 2 entries taken and 3 waiting, it goes
  // before number 5, counted from 0. Queued signals count as entries too, and two pauses at one
  // place add up.
  pauseBefore_[keysTaken_ + keys.size()] += ms;
}

bool TestPlatform::keyWithin(int64_t ms) {
  // A look for a key while the editor writes takes time of its own.
  const int64_t waited = ms == 0 ? lookCost : ms;
  auto pause = pauseBefore_.find(keysTaken_);
  // Without a pause the answer is true even when the queue is empty; readKey then returns -1.
  if (pause == pauseBefore_.end()) return true;
  // The key comes just after the pause: a wait as long as it ends first.
  if (pause->second > 0 && pause->second >= waited) {
    pause->second -= waited;
    now += waited;
    return false;
  }
  now += pause->second;
  pauseBefore_.erase(pause);
  return true;
}

bool TestPlatform::startBackground(const BackgroundWork& work) {
  if (background == Background::none) return false;
  ++backgroundStarts;
  if (background == Background::system) return files_.startBackground(work);
  backgroundTold_.reset();
  // The work runs to its end inside this call, and its result and the identity it told are kept
  // for backgroundEnded.
  backgroundResult_ = work([&](const FileIdentity& identity) { backgroundTold_ = identity; });
  return true;
}

std::optional<bool> TestPlatform::backgroundEnded(std::optional<FileIdentity>& told) {
  if (background == Background::system) return files_.backgroundEnded(told);
  told = backgroundTold_;
  // The result is handed out once; a later call gets false, though told is filled again.
  return std::exchange(backgroundResult_, std::nullopt).value_or(false);
}

bool TestPlatform::stopBackground(std::optional<FileIdentity>& told) {
  if (background == Background::system) return files_.stopBackground(told);
  // Work run by startBackground itself is over by now, so stopping it means collecting its result.
  return backgroundEnded(told).value_or(false);
}

int TestPlatform::readKey() {
  // A wait without a practical limit spends the whole pause before the next entry, so the clock
  // moves on by it.
  keyWithin(std::numeric_limits<int64_t>::max());
  while (!keys.empty() && keys.front() <= signalDuringKey) {
    // Undoes the coding of addSignalDuringKey: signal 15 is queued as -1015, and -1000 - -1015
    // gives 15 again. The key behind it is returned by this call, with the signal already visible
    // through endingSignal.
    pending_ = signalDuringKey - keys.front();
    keys.pop_front();
    ++keysTaken_;
    if (keys.empty()) break;
    const int key = keys.front();
    keys.pop_front();
    ++keysTaken_;
    return key;
  }
  // As on a terminal, a signal that came ends the wait for keys.
  if (pending_ != 0) {
    // pending_ is not cleared, so later calls end here again unless another marker comes first.
    // The -1 is the same as at the end of the keys; takeSignal tells the two apart.
    signal_ = pending_;
    return -1;
  }
  if (keys.empty()) return -1;
  int key = keys.front();
  keys.pop_front();
  ++keysTaken_;
  if (key >= 0) return key;
  // An entry from addSignal, such as -2 for signal 2, with nothing left pending.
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
  // Goes straight into the output, without the newline translation and without counting as a write
  // call.
  output += commandOutput;
  return commandResult;
}

bool TestPlatform::allocationFails() {
  if (allocationsBeforeFailure < 0) return false;
  // Stays at 0, so every later allocation fails too: starting from 2, two succeed and the rest
  // fail until the test sets a new value.
  if (allocationsBeforeFailure == 0) return true;
  --allocationsBeforeFailure;
  return false;
}

TestPlatform::Fault TestPlatform::takeStep(SaveStep step) {
  stepsTaken.push_back(step);
  // The hook runs before the fault is looked up, so it can set stepFault for the very step about
  // to be taken.
  if (beforeStep) beforeStep(step);
  // Counts run per kind of step since the last openForSave: occurrence 2 of linkTo lets the first
  // link pass and hits the second, whatever steps lie between.
  const int count = ++stepCounts_[step];
  if (!stepFault || stepFault->step != step || stepFault->occurrence != count) return Fault::none;
  return stepFault->after ? Fault::after : Fault::before;
}

std::unique_ptr<OutputFile> TestPlatform::withFaults(const std::string& name,
                                                     std::unique_ptr<OutputFile> file) {
  if (!file) return nullptr;
  // The sets are read now; changing them later does not affect a file already open.
  return std::make_unique<FaultyOutputFile>(std::move(file), *this, failWrite.count(name) > 0,
                                            failClose.count(name) > 0);
}

std::unique_ptr<SaveTarget> TestPlatform::openForSave(const std::string& name) {
  // Each save starts its counts and its record afresh, so a test must look at stepsTaken before
  // the next save begins.
  stepCounts_.clear();
  stepsTaken.clear();
  return std::make_unique<FaultySaveTarget>(files_.openForSave(name), *this, name);
}

std::unique_ptr<OutputFile> TestPlatform::createNewFile(const std::string& name, bool textMode) {
  // Making the file is not a step here, but its first write and its close are, and they add to the
  // counts of the last save.
  if (failOpenWrite.count(name)) return nullptr;
  return withFaults(name, files_.createNewFile(name, textMode));
}

std::unique_ptr<OutputFile> TestPlatform::createNewFileIn(const FileIdentity& folder,
                                                          const std::string& name, bool textMode) {
  if (failOpenWrite.count(name)) return nullptr;
  return withFaults(name, files_.createNewFileIn(folder, name, textMode));
}

TempDir::TempDir() {
  path_ = makeTemporaryFolder("kavrin-test-");
  // Must be read before the change of folder, as the destructor goes back there.
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
  // Leaves the folder first, because some systems refuse to remove a working directory. Errors of
  // the removal itself are ignored.
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  // Binary mode keeps line ends exactly as the test gave them; a file already there is replaced.
  std::ofstream out(path_ + "/" + name, std::ios::binary);
  out << bytes;
}

std::string TempDir::read(const std::string& name) const {
  std::ifstream in(path_ + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  // A file that cannot be opened reads as an empty string, just like an empty one; exists tells
  // them apart.
  return s.str();
}

bool TempDir::exists(const std::string& name) const {
  return std::filesystem::exists(path_ + "/" + name);
}
