// SPDX-License-Identifier: MIT
// Output in large blocks: see output.h.
#include "datafile/output.h"

#include <algorithm>
#include <cstring>

#include "host/data_files.h"

namespace datafile {

char* Output::storage() {
  // One buffer per program: a tool has one output.
  static char buffer[capacity];
  return buffer;
}

void Output::put(std::string_view text) {
  while (!text.empty() && error_ == 0) {
    if (end_ == capacity && !flush()) return;
    const std::size_t n = std::min(text.size(), capacity - end_);
    std::memcpy(buffer_ + end_, text.data(), n);
    end_ += n;
    text.remove_prefix(n);
  }
}

bool Output::flush() {
  if (error_ != 0) return false;
  const host::TransferCount written = host::write_all(fd_, buffer_, end_);
  end_ = 0;
  error_ = written.error;
  return error_ == 0;
}

}  // namespace datafile
