// SPDX-License-Identifier: MIT
// The progress line and the messages: see progress.h.
#include "datafile/progress.h"

#include <algorithm>

#include "datafile/bounded_text.h"
#include "datafile/command_line.h"
#include "host/data_files.h"

namespace datafile {
namespace {
// Draws a one-line progress display on standard error and writes the messages that share that
// stream. Constructing a Progress registers it in this pointer, so report can blank the line
// before it writes a message. For each file, begin sets the name, total and start time; update
// then decides by the clock whether draw runs. drawn_length_ links draw and clear: it holds how
// many columns the last drawing filled, and zero means there is nothing to blank.
Progress* shown_progress = nullptr;  // the line that a message must first blank
}  // namespace

void report_name(std::string_view program, std::string_view name,
                 std::initializer_list<std::string_view> parts) {
  // The parts are gathered in one buffer first, because an initializer list cannot be extended
  // with the name at run time.
  char shown[1024];
  const std::size_t n = printable(name, shown, sizeof shown, 512);
  char buffer[2048];
  BoundedText line{buffer, sizeof buffer};
  for (std::string_view part : parts) line.add(part);
  report(program, {std::string_view(shown, n), std::string_view(buffer, line.length)});
}

void report(std::string_view program, std::initializer_list<std::string_view> parts) {
  if (shown_progress) shown_progress->clear();
  char buffer[2048];
  BoundedText line{buffer, sizeof buffer - 1};  // room kept for the line feed
  line.add(program);
  line.add(": ");
  for (std::string_view part : parts) line.add(part);
  buffer[line.length++] = '\n';
  host::write_all(host::standard_error, buffer, line.length);
}

// start_ms_ is declared before file_start_ms_, so it is already set when it is copied here.
Progress::Progress(std::string_view program, bool show)
    : program_(program),
      enabled_(show && host::is_terminal(host::standard_error)),
      start_ms_(host::monotonic_milliseconds()),
      file_start_ms_(start_ms_) {
  shown_progress = this;
}

Progress::~Progress() {
  // A newer Progress may have taken the pointer, and it must stay registered.
  if (shown_progress == this) shown_progress = nullptr;
}

void Progress::begin(std::string_view name, std::uint64_t total) {
  // Only a view is kept: the name's characters must outlive every later draw.
  name_ = name;
  total_ = total;
  if (enabled_) file_start_ms_ = host::monotonic_milliseconds();
}

void Progress::update(std::uint64_t records, std::uint64_t done) {
  if (!enabled_) return;
  const std::uint64_t now = host::monotonic_milliseconds();
  // start_ms_ belongs to the run, so a later file does not wait a second again.
  if (now - start_ms_ < 1000 || now - last_ms_ < 250) return;
  last_ms_ = now;
  draw(records, done, now);
}

namespace {

// A rate as people read it: 950, 12.5K, 3.1M.
void add_rate(BoundedText& text, std::uint64_t per_second) {
  if (per_second < 10'000) return text.number(per_second);
  const bool millions = per_second >= 1'000'000;
  // Tenths, cut and not rounded: 12,590 / 100 = 125 gives 12.5K.
  const std::uint64_t tenths = per_second / (millions ? 100'000 : 100);
  text.number(tenths / 10);
  text.add(".");
  text.number(tenths % 10);
  text.add(millions ? "M" : "K");
}

// H:MM:SS, or M:SS under an hour.
void add_duration(BoundedText& text, std::uint64_t seconds) {
  if (seconds >= 3600) {
    text.number(seconds / 3600);
    text.add(":");
    // 3725 seconds: 3725 / 60 % 60 = 2, so 1:02:05.
    text.two_digits(seconds / 60 % 60);
  } else {
    text.number(seconds / 60);
  }
  text.add(":");
  text.two_digits(seconds % 60);
}

}  // namespace

std::size_t progress_text(char* out, std::string_view shown_name, std::uint64_t records, std::uint64_t done,
                          std::uint64_t total, std::uint64_t elapsed_ms) {
  BoundedText text{out, shown_name.size() + progress_text_room};
  text.add(shown_name);
  text.add(": ");
  text.number(records);
  text.add(records == 1 ? " record" : " records");
  // A file that grows while it is read can take done past total; the unsigned total - done below
  // would then wrap.
  const bool known = total != 0 && done <= total;
  if (known) {
    text.add(", ");
    // In double, since done * 100 could overflow 64 bits. 999 of 1000 shows 99%.
    text.number(static_cast<std::uint64_t>(static_cast<double>(done) * 100.0 / static_cast<double>(total)));
    text.add("%");
  }
  if (elapsed_ms == 0) return text.length;
  text.add(", ");
  add_rate(text, records * 1000 / elapsed_ms);
  text.add(" records/s");
  if (known && done > 0) {
    // Assumes the pace so far holds: 25 of 100 done in 2000 ms leaves 2000 * 75 / 25 = 6000 ms,
    // shown as 0:06.
    const double left_ms =
        static_cast<double>(elapsed_ms) * static_cast<double>(total - done) / static_cast<double>(done);
    text.add(", ");
    add_duration(text, static_cast<std::uint64_t>(left_ms / 1000.0 + 0.5));
    text.add(" left");
  }
  return text.length;
}

void Progress::draw(std::uint64_t records, std::uint64_t done, std::uint64_t now) {
  char shown[128];
  const std::size_t n = printable(name_, shown, sizeof shown, 60);
  char line[512];
  BoundedText text{line, sizeof line};
  text.add("\r");
  text.add(program_);
  text.add(": ");
  // progress_text writes behind this prefix through its own BoundedText, so its length is added
  // here by hand.
  text.length += progress_text(line + text.length, std::string_view(shown, n), records, done, total_,
                               now - file_start_ms_);
  // One column short of the width: a character in the last column makes some terminals wrap.
  const unsigned columns = host::terminal_columns(host::standard_error);
  const std::size_t room = columns > 1 ? columns - 1 : 79;
  // The carriage return takes no column.
  std::size_t visible = text.length - 1;
  if (visible > room) visible = room;
  std::size_t length = 1 + visible;
  // Blanks over the rest of a longer earlier line; no escape sequence is needed.
  while (length - 1 < std::min(drawn_length_, room) && length < sizeof line) line[length++] = ' ';
  host::write_all(host::standard_error, line, length);
  // Without the padding blanks: they need no blanking later.
  drawn_length_ = visible;
}

void Progress::clear() {
  // With no line drawn, not even a carriage return reaches a redirected standard error.
  if (drawn_length_ == 0) return;
  char line[520];
  std::size_t length = 0;
  line[length++] = '\r';
  const unsigned columns = host::terminal_columns(host::standard_error);
  // The width is asked again, as the terminal may have been narrowed since the drawing.
  const std::size_t blanks = columns > 1 ? std::min<std::size_t>(drawn_length_, columns - 1) : drawn_length_;
  for (std::size_t i = 0; i < blanks && length < sizeof line - 1; ++i) line[length++] = ' ';
  line[length++] = '\r';
  host::write_all(host::standard_error, line, length);
  drawn_length_ = 0;
}

}  // namespace datafile
