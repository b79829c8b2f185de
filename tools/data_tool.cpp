// SPDX-License-Identifier: MIT
// What real48dump and real48pack share: see data_tool.h.
#include "tools/data_tool.h"

#include <charconv>
#include <cstring>

#include "host/data_files.h"

namespace data_tool {
namespace {
// Reads option values and counts, and sends text out along two paths. Messages all pass through
// report, which blanks a drawn progress line and then writes one bounded line to standard error;
// report_name and usage_error first run the name or argument through printable. Output gathers
// data in one static buffer and keeps its first write error, after which nothing more is written.
// Since it has no destructor to flush it, the last bytes go out only if the caller calls flush.
// The pointer below follows the Progress constructed last.
Progress* shown_progress = nullptr;  // the line that a message must first blank
}  // namespace

std::optional<std::string_view> option_value(std::string_view name, int argc, char** argv, int& index) {
  const std::string_view arg = argv[index];
  if (arg.substr(0, name.size()) != name) return std::nullopt;
  if (arg.size() == name.size()) {
    if (index + 1 >= argc) return std::string_view{};
    return std::string_view(argv[++index]);
  }
  // Another option may merely begin with this name: for "--skip", the argument "--skipped" has a
  // 'p' here and does not match.
  if (arg[name.size()] != '=') return std::nullopt;
  return arg.substr(name.size() + 1);
}

std::optional<std::uint64_t> parse_count(std::string_view text) {
  // Nineteen digits give at most 9,999,999,999,999,999,999, below 2^64, so the loop cannot wrap
  // and one range check after it is enough. Leading zeros count towards the 19.
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return value;
}

void report_name(std::string_view program, std::string_view name,
                 std::initializer_list<std::string_view> parts) {
  char shown[1024];
  const std::size_t n = printable(name, shown, sizeof shown, 512);
  char line[2048];
  std::size_t length = 0;
  for (std::string_view part : parts) {
    // The parts are joined because report needs a list of fixed length; what does not fit is
    // dropped, and report cuts the whole message once more.
    const std::size_t k = std::min(part.size(), sizeof line - length);
    std::memcpy(line + length, part.data(), k);
    length += k;
  }
  report(program, {std::string_view(shown, n), std::string_view(line, length)});
}

void report(std::string_view program, std::initializer_list<std::string_view> parts) {
  if (shown_progress) shown_progress->clear();
  char line[2048];
  std::size_t length = 0;
  auto append = [&](std::string_view text) {
    // One byte stays reserved for the line feed, so a message that is too long is cut but still
    // ends its line.
    const std::size_t n = std::min(text.size(), sizeof line - 1 - length);
    std::memcpy(line + length, text.data(), n);
    length += n;
  };
  append(program);
  append(": ");
  for (std::string_view part : parts) append(part);
  line[length++] = '\n';
  host::write_all(host::standard_error, line, length);
}

int usage_error(std::string_view program, std::string_view problem, std::string_view argument) {
  char shown[256];
  const std::size_t n = printable(argument, shown, sizeof shown, 100);
  report(program, {problem, " '", std::string_view(shown, n), "' (try '", program, " --help')"});
  return exit_usage;
}

std::size_t printable(std::string_view text, char* out, std::size_t size, std::size_t limit) {
  static const char hex[] = "0123456789ABCDEF";
  std::size_t length = 0, shown = 0;
  for (unsigned char c : text) {
    // A step adds at most 4 bytes, so requiring 8 free leaves at least 4 for the dots next time.
    // With size 256, bytes that all need escaping stop after 63 of them, at 252, before a limit of
    // 100 is reached. No terminating zero is written.
    if (shown == limit || length + 8 > size) {
      std::memcpy(out + length, "...", 3);
      return length + 3;
    }
    if (c < 32 || c >= 127) {
      out[length++] = '\\';
      out[length++] = 'x';
      out[length++] = hex[c >> 4];
      out[length++] = hex[c & 15];
    } else {
      out[length++] = static_cast<char>(c);
    }
    ++shown;
  }
  return length;
}

char* Output::storage() {
  // One buffer per program: a tool has one output.
  static char buffer[capacity];
  return buffer;
}

void Output::put(std::string_view text) {
  // Text longer than the buffer goes out in pieces: 300,000 bytes into an empty one cause two
  // flushes of 131,072 and leave 37,856 pending.
  while (!text.empty() && error_ == 0) {
    if (end_ == capacity && !flush()) return;
    const std::size_t n = std::min(text.size(), capacity - end_);
    std::memcpy(buffer_ + end_, text.data(), n);
    end_ += n;
    text.remove_prefix(n);
  }
}

int show_text(std::string_view program, std::string_view text) {
  const host::TransferCount written = host::write_all(host::standard_output, text.data(), text.size());
  if (written.error == 0) return exit_ok;
  report(program, {"standard output: ", host::error_text(written.error)});
  return exit_failure;
}

bool Output::flush() {
  if (error_ != 0) return false;
  const host::TransferCount written = host::write_all(fd_, buffer_, end_);
  // Emptied even when the write failed: those bytes are given up, and the error makes later calls
  // return early.
  end_ = 0;
  error_ = written.error;
  return error_ == 0;
}

Progress::Progress(std::string_view program, bool show)
    : program_(program),
      enabled_(show && host::is_terminal(host::standard_error)),
      start_ms_(host::monotonic_milliseconds()) {
  shown_progress = this;
}

Progress::~Progress() {
  // A Progress constructed later may have taken the place, and its registration must survive this
  // one's end.
  if (shown_progress == this) shown_progress = nullptr;
}

void Progress::update(std::string_view name, std::uint64_t records) {
  if (!enabled_) return;
  const std::uint64_t now = host::monotonic_milliseconds();
  if (now - start_ms_ < 1000 || now - last_ms_ < 500) return;
  last_ms_ = now;
  char shown[128];
  const std::size_t n = printable(name, shown, sizeof shown, 60);
  char count[24];
  const auto end = std::to_chars(count, count + sizeof count, records).ptr;
  // Besides program_ the text takes at most 161 bytes (128 of name, 20 digits, 13 fixed), which
  // leaves 95 for program_.
  char line[256];
  std::size_t length = 0;
  auto append = [&](std::string_view text) {
    std::memcpy(line + length, text.data(), text.size());
    length += text.size();
  };
  append("\r");
  append(program_);
  append(": ");
  append(std::string_view(shown, n));
  append(": ");
  append(std::string_view(count, static_cast<std::size_t>(end - count)));
  append(" records");
  // Blanks over the rest of a longer earlier line; no escape sequence is needed.
  const std::size_t visible = length - 1;
  while (length - 1 < drawn_length_) line[length++] = ' ';
  host::write_all(host::standard_error, line, length);
  drawn_ = true;
  // Stored without the padding, as those columns are blank now: 37 characters after 40 add three
  // blanks once, not on each redraw.
  drawn_length_ = visible;
}

void Progress::clear() {
  if (!drawn_) return;
  char line[260];
  std::size_t length = 0;
  line[length++] = '\r';
  // The bound keeps a byte for the final carriage return, which puts the next message at the left
  // edge.
  for (std::size_t i = 0; i < drawn_length_ && length < sizeof line - 1; ++i) line[length++] = ' ';
  line[length++] = '\r';
  host::write_all(host::standard_error, line, length);
  drawn_ = false;
  drawn_length_ = 0;
}

}  // namespace data_tool
