// SPDX-License-Identifier: MIT
#pragma once
// Output to a descriptor in large blocks, with room checked once per batch of lines; the
// output names that stand for a descriptor.
#include <cstddef>
#include <string_view>

#include "host/data_files.h"

namespace datafile {

// Output in blocks of 128 KiB (room for 128 of the longest lines without a name).
class Output {
 public:
  static constexpr std::size_t capacity = std::size_t{1} << 17;
  static constexpr std::size_t line_room = 1024;  // the longest line a tool makes, without a name

  explicit Output(int fd) : fd_(fd) {}
  void set_descriptor(int fd) { fd_ = fd; }
  // Room for that many bytes (at most capacity): flushes when needed. False once a write has
  // failed (error() tells why).
  bool reserve(std::size_t bytes) { return end_ + bytes <= capacity || flush(); }
  char* cursor() { return buffer_ + end_; }
  void advance(char* new_cursor) { end_ = static_cast<std::size_t>(new_cursor - buffer_); }
  void put(std::string_view text);
  bool flush();
  int error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
  std::size_t end_ = 0;
  char* buffer_ = storage();
  static char* storage();
};

// "-", /dev/stdin, /dev/stdout, /dev/stderr and /dev/fd/N name a descriptor the process
// already has: output goes through it as it stands (appending when it was opened to append),
// never by opening what the link shows (a pipe has no name; a file may be deleted, or be one
// name of several). The descriptor, or -1 when name is none of them. These spellings hold
// also where /dev has no such links; every other name that leads to a descriptor is found by
// following its links (host::resolve_output_name).
int named_descriptor(std::string_view name);

// A name resolved for output (host::resolve_output_name) that cannot be written: a failure
// of the resolution, or a link that is not followed, reported; exit_ok otherwise.
int check_output_name(std::string_view program, std::string_view name, const host::OutputName& resolved);


}  // namespace datafile
