/*
 * Cuts text at each LF, gathers the pieces in a fixed buffer and drains it whenever it fills;
 * after one failed write nothing more is written.
 */
#include "platform/buffered_output.h"

#include <algorithm>
#include <cstring>

bool BufferedOutputFile::write(const char* data, size_t n) {
  const char* end = data + n;
  while (data < end && ok_) {
    const char* stop = end;
    if (textMode_) {
      const char* lf = static_cast<const char*>(std::memchr(data, '\n', end - data));
      if (lf != nullptr) stop = lf;
    }
    append(data, static_cast<size_t>(stop - data));
    data = stop;
    // Stopping short of the end means an LF was found: "a\nb" goes in as "a", CR LF, "b".
    if (data < end) {
      append("\r\n", 2);
      ++data;
    }
  }
  return ok_;
}

void BufferedOutputFile::append(const char* data, size_t n) {
  accepted_ += static_cast<int64_t>(n);
  while (n > 0) {
    size_t take = std::min(n, sizeof buffer_ - count_);
    std::memcpy(buffer_ + count_, data, take);
    count_ += take;
    data += take;
    n -= take;
    // Draining a full buffer at once leaves room for the next pass, so take is never 0.
    if (count_ == sizeof buffer_) drain();
  }
}

bool BufferedOutputFile::drain() {
  if (ok_ && count_ > 0 && !writeBytes(buffer_, count_)) ok_ = false;
  // Emptied even after a failure, or append would loop forever on a full buffer.
  count_ = 0;
  return ok_;
}
