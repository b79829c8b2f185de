// SPDX-License-Identifier: MIT
// The input side: keys, the edited line, and the scanners that read text files.
#include "console/console.h"
#include "console/line_editor.h"
#include "runtime/runtime.h"

// Erasing a whole line of the console's own buffer (its last two bytes kept for CR LF) fits
// the line editor's echo: three bytes for each character.
static_assert(console::echo_capacity == 3 * (console::console_buffer_size - 2));

namespace console {
namespace {

// The longest token a number is read from. On a terminal a line holds at most 126 characters;
// the standard streams may bring any length, and a token is never cut: a longer one is 106.
constexpr std::uint16_t token_capacity = real48::number_text_limit;

// A scanner consumes unread bytes; it either finishes (`consumed` then excludes the byte it
// stopped before) or uses them all and keeps its state for the next refill.
struct ScanStep {
  std::uint16_t consumed;
  bool finished;
};
enum class ScanEnd : std::uint8_t {
  not_run,  // a code was pending, or the file is not open for input (104)
  finished,
  input_ended,  // a refill brought nothing
};

struct TokenScan {
  bool collecting;
  bool too_long;
  bool end_mark_stops;  // a 26 before the token ends the scan (keys only; in data it is a blank)
  std::uint16_t length;
  std::uint8_t token[token_capacity];
};

ScanStep scan(TokenScan& s, const std::uint8_t* bytes, std::uint16_t count) noexcept {
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::uint8_t byte = bytes[i];
    if (!s.collecting) {
      if (byte == 26 && s.end_mark_stops) {
        return {i, true};
      }
      if (byte <= 32) {
        continue;
      }
      s.collecting = true;
    }
    if (byte <= 32) {
      return {i, true};
    }
    if (s.length == token_capacity) {
      s.too_long = true;
      return {i, true};
    }
    s.token[s.length++] = byte;
  }
  return {count, false};
}

struct LineEndScan {
  bool seen_cr;
  bool end_mark_stops;  // as in TokenScan
};

ScanStep scan(LineEndScan& s, const std::uint8_t* bytes, std::uint16_t count) noexcept {
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::uint8_t byte = bytes[i];
    if (s.seen_cr) {
      return {static_cast<std::uint16_t>(byte == 10 ? i + 1 : i), true};
    }
    if (byte == 13) {
      s.seen_cr = true;
    } else if (byte == 26 && s.end_mark_stops) {
      return {i, true};
    }
  }
  return {count, false};
}

// Feeds the file's unread bytes to `state`'s scan, refilling the buffer until it finishes.
template <typename State>
ScanEnd scan_input(TextFile& file, State& state) noexcept {
  if (runtime::pending_io_code() != 0) {
    return ScanEnd::not_run;
  }
  if (file.mode != runtime::marker_input) {
    runtime::record_io_error(runtime::error_not_open_for_input);
    return ScanEnd::not_run;
  }
  bool refill = file.buffer_pos >= file.buffer_end;
  for (;;) {
    if (refill) {
      const std::uint16_t result = file.transfer_op(file);
      if (result != 0) {
        runtime::record_io_error(result);
      }
      if (file.buffer_pos >= file.buffer_end) {
        return ScanEnd::input_ended;
      }
    }
    const ScanStep step = scan(state, file.buffer + file.buffer_pos,
                               static_cast<std::uint16_t>(file.buffer_end - file.buffer_pos));
    file.buffer_pos = static_cast<std::uint16_t>(file.buffer_pos + step.consumed);
    if (step.finished) {
      return ScanEnd::finished;
    }
    refill = true;
  }
}

// Bytes from the standard streams are data, not keys: no 26 in them marks an end.
bool input_is_data() noexcept { return console_device.read_data != nullptr; }

}  // namespace

KeyEvent read_key() noexcept {
  const KeyEvent event = console_device.next_key(console_device.context);
  check_break();
  return event;
}

std::uint16_t console_read_line(TextFile& file) noexcept {
  if (console_device.read_data != nullptr) {
    // Data, not keys: the next bytes as they come, however long the line.
    const DataRead got = console_device.read_data(console_device.context, file.buffer, file.buffer_size);
    file.buffer_pos = 0;
    file.buffer_end = got.length;
    return got.error;
  }
  LineEditor editor =
      start_line(file.buffer, file.buffer_size, file.buffer_pos, console_state.end_of_file_key_enabled);
  bool line_begun = false;
  Echo echo;
  // Where the echo wrapped, so that erasing goes back across a wrap.
  EchoWraps wraps;
  wraps.count = 0;
  for (;;) {
    const KeyEvent event = read_key();
    std::uint8_t code = event.code;
    if (event.kind == KeyKind::redraw) {
      // The screen lost the line: shown again at the cursor, so it shows what the editor holds.
      wraps.count = 0;
      if (editor.line_length > 0) {
        console_device.show(console_device.context, console_state.window, console_state.text_attribute,
                            editor.buffer, editor.line_length, &wraps);
      }
      continue;
    }
    if (event.kind == KeyKind::break_wake) {
      code = 3;  // the key word 0 of the break's wake
    } else if (event.kind != KeyKind::key) {
      // The end of the input ends a begun line as Enter does; a hangup drops it.
      if (!line_begun || event.kind == KeyKind::hangup) {
        file.buffer_pos = 0;
        file.buffer_end = 0;
        return 0;
      }
      code = enter_key;
    }
    line_begun = true;
    const EditResult result = edit_line(editor, code, echo);
    if (echo.count > 0) {
      console_device.show(console_device.context, console_state.window, console_state.text_attribute,
                          echo.bytes, echo.count, &wraps);
    }
    if (result == EditResult::line_ended) {
      file.buffer_pos = 0;
      file.buffer_end = static_cast<std::uint16_t>(editor.line_length + 2);
      return 0;
    }
    if (result == EditResult::input_ended) {
      file.buffer_pos = 0;
      file.buffer_end = static_cast<std::uint16_t>(editor.line_length + 1);
      return 0;
    }
  }
}

real48::Real48 read_real(TextFile& file) noexcept {
  // Static: 4 KiB that the programs' one read needs once, kept off the stack.
  static TokenScan token;
  token = {};
  token.end_mark_stops = !input_is_data();
  const ScanEnd end = scan_input(file, token);
  const real48::Real48 zero{};
  if (token.length == 0) {
    // Nothing typed before the input ended: an error, so that no zero is ever taken as read.
    if (end == ScanEnd::input_ended) {
      runtime::record_io_error(runtime::error_read_past_end, runtime::IfPending::keep);
    }
    return zero;
  }
  real48::Real48 value;
  if (token.too_long ||
      real48::parse_whole_real(token.token, token.length, value) != real48::ParseStatus::ok) {
    runtime::record_io_error(runtime::error_invalid_number, runtime::IfPending::keep);
    return zero;
  }
  return value;
}

void skip_line_end(TextFile& file) noexcept {
  LineEndScan state{false, !input_is_data()};
  if (scan_input(file, state) == ScanEnd::not_run) {
    return;
  }
  if (file.flush_op != nullptr) {
    const std::uint16_t result = file.flush_op(file);
    if (result != 0) {
      runtime::record_io_error(result);
    }
  }
}

}  // namespace console
