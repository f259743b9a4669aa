#include "platform/posix_platform.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

PosixPlatform::PosixPlatform() {}
PosixPlatform::~PosixPlatform() {}
int PosixPlatform::readKey() {
  unsigned char c;
  return ::read(0, &c, 1) == 1 ? c : -1;
}
void PosixPlatform::writeOutput(const char* data, size_t n) {
  std::string out = translateNewlines(data, n);
  [[maybe_unused]] auto r = ::write(1, out.data(), out.size());
}
void PosixPlatform::writeError(const std::string& text) {
  [[maybe_unused]] auto r = ::write(2, text.data(), text.size());
}
std::optional<std::string> PosixPlatform::getEnv(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}
void PosixPlatform::sleepSeconds(int seconds) { ::sleep(seconds); }
int PosixPlatform::runCommand(const std::string&) { return -1; }
void PosixPlatform::exitProgram(int status) { std::exit(status); }
