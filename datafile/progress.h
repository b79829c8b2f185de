// SPDX-License-Identifier: MIT
#pragma once
// The progress line of long runs, and the messages, which blank it first.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace datafile {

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

// Room the progress line's text takes beyond the name's shown length, at most.
inline constexpr std::size_t progress_text_room = 160;

// The progress line's text, without the program's name: "name: N records[, P%], R
// records/s[, T left]" at out (progress_text_room bytes more than the name's shown length);
// returns its length. elapsed_ms is the file's time so far.
std::size_t progress_text(char* out, std::string_view shown_name, std::uint64_t records, std::uint64_t done,
                          std::uint64_t total, std::uint64_t elapsed_ms);

}  // namespace datafile
