// An output file that gathers its bytes and hands them to the system in
// large writes, each LF written as CR LF in text mode. Each system says how
// the bytes are written and how the file is flushed and closed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

class BufferedOutputFile : public OutputFile {
 public:
  explicit BufferedOutputFile(bool textMode) : textMode_(textMode) {}
  bool write(const char* data, size_t n) override;

 protected:
  // Hands the gathered bytes on; false once any write has failed.
  bool drain();
  // Writes all n bytes or fails.
  virtual bool writeBytes(const char* data, size_t n) = 0;
  // The bytes taken in, line ends as written: all on the file once drained
  // without a fault.
  int64_t accepted() const { return accepted_; }
  bool ok_ = true;

 private:
  void append(const char* data, size_t n);

  bool textMode_;
  int64_t accepted_ = 0;
  char buffer_[65536];
  size_t count_ = 0;
};
