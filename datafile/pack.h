// SPDX-License-Identifier: MIT
#pragma once
// real48pack's run: lines of text in, records out.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "datafile/line_scan.h"
#include "datafile/output.h"
#include "datafile/progress.h"

namespace datafile {

class Packer {
 public:
  Packer(std::string_view program, Converter convert, int fd)
      : program_(program), convert_(convert), out_(fd), progress_(program, true) {}

  // False once packing has to stop: a bad line, or a failed write (output().error() says).
  bool pack_file(int fd, std::string_view name);
  Output& output() { return out_; }
  void finish_progress() { progress_.clear(); }

 private:
  bool scan(const std::uint8_t* p, std::size_t n);
  const std::uint8_t* fast_lines(const std::uint8_t* p, const std::uint8_t* end, bool& failed);
  bool put(const real48::Real48& value);
  bool end_line();
  void report_line(const char* reason);

  std::string_view program_;
  Converter convert_;
  Output out_;
  Progress progress_;
  LineScan scan_;
  std::string_view name_;
  std::uint64_t line_number_ = 1;
  std::uint64_t records_ = 0;
};

// Where the records go: standard output or a descriptor given (written as it stands), a
// FIFO or device written in place, or a temporary file beside the target that replaces it at
// the end.
struct Target {
  char path[4096];       // the file finally named, symlinks followed
  char temporary[4200];  // empty when writing in place
  int fd = -1;
  bool inherited = false;  // a descriptor the process was given: written as it stands, kept open
};

// Opens the target named by -o: exit_ok, or the exit status after a message.
int open_target(std::string_view program, const char* name, Target& target);
// Flushes, closes and, for a temporary file, renames it into place: 0 or the errno.
int finish_target(Target& target, Output& out);
// After a failure: the temporary file removed, the target as it was.
void discard_target(Target& target);

}  // namespace datafile
