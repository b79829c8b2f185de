// SPDX-License-Identifier: MIT
#pragma once
// The keyboard line editor as a pure function of (state, key): it edits the line in place in
// the input buffer and says what to echo; console_read_line feeds it keys and shows the echo.
//
//   8, 19    Backspace, Ctrl-H, Ctrl-S   erase one character (echo 8 32 8)
//   27, 1    Esc, Ctrl-A                 erase the whole line
//   4        Ctrl-D                      recall one character of the previous line
//   6        Ctrl-F                      recall as far as possible
//   13       Enter, Ctrl-M               end the line: CR LF stored after it, a line end echoed
//   26       Ctrl-Z                      end the input, only when enabled; otherwise ignored
//   32..255  printable                   type it, while the line is shorter than the limit
//   others   extended keys, Tab, ...     ignored
//
// Invariants after every key: line_length <= limit, and the echo fits its array.
#include <cstdint>

namespace console {

struct LineEditor {
  std::uint8_t* buffer;        // the line is built from position 0
  std::uint16_t limit;         // characters that can be typed: buffer size - 2 (126)
  std::uint16_t line_length;   // also the insertion point: every edit is at the end
  std::uint16_t recall_limit;  // stored bytes up to here may be recalled
  bool end_of_file_key_enabled;
};

// The editor for a new line over `buffer` of `buffer_size` bytes (at least 2), recalling up
// to `recall_limit` (the file's buffer_pos: the previous line with its terminator).
LineEditor start_line(std::uint8_t* buffer, std::uint16_t buffer_size, std::uint16_t recall_limit,
                      bool end_of_file_key_enabled) noexcept;

enum class EditResult : std::uint8_t {
  editing,
  line_ended,   // buffer holds the line, CR, LF: line_length + 2 bytes
  input_ended,  // buffer holds the line and 26: line_length + 1 bytes
};

// The bytes one key echoes: at most an erased line of 126 characters, three bytes each.
inline constexpr std::uint16_t echo_capacity = 3 * 126;

struct Echo {
  std::uint16_t count;
  std::uint8_t bytes[echo_capacity];
};

EditResult edit_line(LineEditor& editor, std::uint8_t key, Echo& echo) noexcept;

}  // namespace console
