// SPDX-License-Identifier: MIT
// Output in large blocks: see output.h.
#include "datafile/output.h"

#include <algorithm>
#include <cstring>

#include "datafile/command_line.h"
#include "host/data_files.h"

namespace datafile {

// Gathers output bytes in one static block and writes them to the descriptor when more room is
// needed or a caller flushes; the first write error is kept and stops further writes. Also maps
// names such as /dev/fd/N to descriptor numbers and reports resolved names that must not be
// written.
char* Output::storage() {
  // One buffer per program: a tool has one output.
  static char buffer[capacity];
  return buffer;
}

void Output::put(std::string_view text) {
  while (!text.empty() && error_ == 0) {
    // A block just filled waits for the next byte or flush: 300000 bytes into an empty block cause
    // two writes and leave 37856.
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
  // Emptied even after a failed write: those bytes are dropped, not retried.
  end_ = 0;
  error_ = written.error;
  return error_ == 0;
}

int named_descriptor(std::string_view name) {
  constexpr std::string_view standard[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
  if (name == "-") return host::standard_output;
  for (int fd = 0; fd < 3; ++fd)
    if (name == standard[fd]) return fd;
  // /proc/self/fd/N is the same link as /dev/fd/N, which points there.
  constexpr std::string_view prefixes[] = {"/dev/fd/", "/proc/self/fd/"};
  std::string_view number;
  for (const std::string_view prefix : prefixes)
    if (name.starts_with(prefix)) number = name.substr(prefix.size());
  // Nine digits at most, so the value fits an int: "/dev/fd/0012" gives 12, "/dev/fd/" gives -1.
  if (number.empty() || number.size() > 9) return -1;
  int fd = 0;
  for (const char c : number) {
    if (c < '0' || c > '9') return -1;
    fd = fd * 10 + (c - '0');
  }
  return fd;
}

int check_output_name(std::string_view program, std::string_view name, const host::OutputName& resolved) {
  if (resolved.error != 0) {
    report_name(program, name, {": ", host::error_text(resolved.error)});
    return exit_failure;
  }
  if (resolved.leads_to == host::NameLeadsTo::foreign_link) {
    report_name(program, name,
                {": symbolic link of another user in a sticky world-writable folder, not followed"});
    return exit_failure;
  }
  return exit_ok;
}

}  // namespace datafile
