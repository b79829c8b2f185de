// SPDX-License-Identifier: MIT
#include "runtime/command_line.h"

#include <cstddef>
#include <cstring>

#include "host/process.h"
#include "host/standard_streams.h"

namespace runtime {
namespace {

std::uint16_t length_of(const char* text) noexcept {
  std::uint16_t length = 0;
  while (text[length] != '\0' && length < 0xFFFF) {
    ++length;
  }
  return length;
}

// `argument` spells the long option `option` ("--help") or a prefix of it past the two dashes
// ("--he", "--h"), as getopt_long takes it: the two options share no first letter.
bool names_option(const char* argument, const char* option) noexcept {
  if (argument[0] != '-' || argument[1] != '-' || argument[2] == '\0') {
    return false;
  }
  while (*argument != '\0' && *argument == *option) {
    ++argument;
    ++option;
  }
  return *argument == '\0';
}

// The message line, written in pieces through a small buffer; control bytes of the argument
// are shown as '?', so that no argument can drive the terminal that shows the message.
class ErrorLine {
 public:
  void text(const char* part, bool shown_safely) noexcept {
    for (; *part != '\0'; ++part) {
      const auto byte = static_cast<unsigned char>(*part);
      put(shown_safely && (byte < 32 || byte == 127) ? '?' : *part);
    }
  }
  void flush() noexcept {
    host::send_standard_error(buffer_, length_);
    length_ = 0;
  }

 private:
  void put(char c) noexcept {
    if (length_ == sizeof buffer_) {
      flush();
    }
    buffer_[length_++] = c;
  }
  char buffer_[128];
  std::uint16_t length_ = 0;
};

// The text asked for on standard output, then exit 0; a write that fails (a full disk, a
// closed pipe with SIGPIPE ignored) is said on standard error and ends with 74, so that a
// script never takes a lost text for a shown one.
[[noreturn]] void show_and_exit(const char* name, const char* const* parts, std::size_t count) noexcept {
  int error = 0;
  for (std::size_t i = 0; i < count && error == 0; ++i) {
    error = host::put_standard_output(parts[i], length_of(parts[i]));
  }
  if (error == 0) {
    host::exit_process(0);
  }
  ErrorLine line;
  line.text(name, false);
  line.text(": write error: ", false);
  line.text(std::strerror(error), true);
  line.text("\n", false);
  line.flush();
  host::exit_process(exit_code_output_lost);
}

}  // namespace

void take_command_line(int argc, const char* const* argv, const ProgramTexts& texts) noexcept {
  if (argc <= 1) {
    return;
  }
  if (argc == 2 && names_option(argv[1], "--help")) {
    const char* const parts[] = {texts.usage};
    show_and_exit(texts.name, parts, 1);
  }
  if (argc == 2 && names_option(argv[1], "--version")) {
    const char* const parts[] = {texts.version};
    show_and_exit(texts.name, parts, 1);
  }
  // Either option alone is understood: with more after it, the first word after it is the
  // unexpected one.
  const bool option_first = names_option(argv[1], "--help") || names_option(argv[1], "--version");
  ErrorLine line;
  line.text(texts.name, false);
  line.text(": unexpected argument '", false);
  line.text(argv[option_first ? 2 : 1], true);
  line.text("' (try '", false);
  line.text(texts.name, false);
  line.text(" --help')\n", false);
  line.flush();
  host::exit_process(exit_code_usage);
}

}  // namespace runtime
