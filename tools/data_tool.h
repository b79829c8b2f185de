// SPDX-License-Identifier: MIT
#pragma once
// What real48dump and real48pack share: the command line's style, buffered output in large
// blocks, messages on standard error, and the progress line.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace data_tool {

inline constexpr int exit_ok = 0;
inline constexpr int exit_failure = 1;
inline constexpr int exit_usage = 64;  // EX_USAGE: a bad command line

// "--name=value" or "--name value": the value, advancing index past a separate one; nullopt
// when arg is not this option. A missing value gives an empty one, which no option takes.
std::optional<std::string_view> option_value(std::string_view name, int argc, char** argv, int& index);

// A FILE argument: "-", an empty one, anything not starting with '-', or anything after "--".
// parse_options gathers them at the front of argv, in order (into slots already read, as
// getopt does), so that the run takes them from there without reading the options again.
inline bool is_file_operand(std::string_view arg, bool after_double_dash) {
  return after_double_dash || arg == "-" || arg.empty() || arg[0] != '-';
}

// Decimal digits only, no sign, at most 2^63 - 1.
std::optional<std::uint64_t> parse_count(std::string_view text);

// Messages on standard error, each one write: "program: " and the parts, then LF.
void report(std::string_view program, std::initializer_list<std::string_view> parts);
// The same with a file name first, shown as printable() shows it: "program: name...".
void report_name(std::string_view program, std::string_view name,
                 std::initializer_list<std::string_view> parts);
// --help and --version: the text on standard output; exit_ok, or exit_failure with a message
// when it cannot be written (a full disk, a closed pipe), so that a script learns it was lost.
int show_text(std::string_view program, std::string_view text);
// A bad command line: one line naming the argument and --help; returns exit_usage.
int usage_error(std::string_view program, std::string_view problem, std::string_view argument);

// Bytes for a message: bytes below 32, 127 and above as \xHH, so that no byte of a file's
// text or name can drive the terminal; at most limit characters of text, then "...".
std::size_t printable(std::string_view text, char* out, std::size_t size, std::size_t limit);

// Output to a descriptor in blocks of 128 KiB (room for 128 of the longest lines).
class Output {
 public:
  static constexpr std::size_t capacity = std::size_t{1} << 17;
  static constexpr std::size_t line_room = 1024;  // the longest line a tool makes fits

  explicit Output(int fd) : fd_(fd) {}
  // Room for that many more lines of at most line_room bytes each (at most 128): flushes
  // when needed. False once a write has failed (error() tells why).
  bool reserve(std::size_t lines = 1) { return reserve_bytes(lines * line_room); }
  // Room for that many bytes (at most capacity).
  bool reserve_bytes(std::size_t bytes) { return end_ + bytes <= capacity || flush(); }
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

// "program: name: N records, P%, R records/s, T left" on standard error, redrawn in place a
// few times a second once a run has taken a second, only when standard error is a terminal
// (and show is true); the percent and the time left only where the total is known. Cut to
// the terminal's width, so that it never wraps and leaves no stale row behind.
class Progress {
 public:
  Progress(std::string_view program, bool show);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  // A new file; total is what `done` will reach at its end (0: not known).
  void begin(std::string_view name, std::uint64_t total);
  // Cheap enough to call for every block read: records so far in this file, and how far it
  // has come in the unit of total.
  void update(std::uint64_t records, std::uint64_t done);
  // Blanks the line if one was drawn, so later messages start at the left edge.
  void clear();

 private:
  void draw(std::uint64_t records, std::uint64_t done, std::uint64_t now);

  std::string_view program_;
  std::string_view name_;
  bool enabled_;
  std::size_t drawn_length_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t start_ms_;       // of the run: nothing is shown in its first second
  std::uint64_t file_start_ms_;  // of the file, for the rate
  std::uint64_t last_ms_ = 0;
};

// The progress line's text, without the program's name: "name: N records[, P%], R
// records/s[, T left]" at out (at least 160 bytes more than the name's shown length);
// returns its length. elapsed_ms is the file's time so far.
std::size_t progress_text(char* out, std::string_view shown_name, std::uint64_t records, std::uint64_t done,
                          std::uint64_t total, std::uint64_t elapsed_ms);

}  // namespace data_tool
