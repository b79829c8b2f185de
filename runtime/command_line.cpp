#include "runtime/command_line.h"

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

bool same(const char* a, const char* b) noexcept {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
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

}  // namespace

void take_command_line(int argc, const char* const* argv, const ProgramTexts& texts) noexcept {
  if (argc <= 1) {
    return;
  }
  if (argc == 2 && same(argv[1], "--help")) {
    host::write_standard_output(texts.usage, length_of(texts.usage));
    host::exit_process(0);
  }
  if (argc == 2 && same(argv[1], "--version")) {
    host::write_standard_output(texts.name, length_of(texts.name));
    host::write_standard_output(" ", 1);
    host::write_standard_output(texts.version, length_of(texts.version));
    host::write_standard_output("\n", 1);
    host::exit_process(0);
  }
  // Either option alone is understood: with more after it, the first word after it is the
  // unexpected one.
  const bool option_first = same(argv[1], "--help") || same(argv[1], "--version");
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
