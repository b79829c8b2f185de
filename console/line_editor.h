// SPDX-License-Identifier: MIT
#pragma once
// The keyboard line editor as a pure function of (state, key): it edits the line in place in
// the input buffer and says what to echo; console_read_line feeds it keys and shows the echo.
// The keys and what they do are the table edit_keys below, the one home of every editing key.
//
// Invariants before and after every key: line_length <= limit <= 126, and the echo fits its
// array. edit_line asserts them, start_line its buffer's room for the line end (builds
// without NDEBUG: the debug and test builds).
#include <cstdint>

namespace console {

enum class EditAction : std::uint8_t {
  ignore,       // nothing stored, nothing echoed
  type,         // store and echo the character, while the line is shorter than the limit
  erase_char,   // erase one character (echo 8 32 8)
  erase_line,   // erase the whole line
  recall_char,  // recall one character of the previous line
  recall_all,   // recall as far as possible
  end_line,     // CR LF stored after the line, a line end echoed
  end_input,    // 26 stored after the line, only when enabled; otherwise ignored
};

struct EditKey {
  std::uint8_t code;
  EditAction action;
  const char* name;  // as real48write(1) lists the key
  // An example, run by the tests: the keys typed before this one, and the line after it.
  const char* typed_before;
  const char* line_after;
};

// Every key code with an editing action. Any other code below 32 (extended keys as 0, Tab,
// Ctrl-J, Ctrl-C, ...) is ignored; every code from 32 to 255 (127 included) is typed.
inline constexpr EditKey edit_keys[] = {
    {8, EditAction::erase_char, "Backspace", "12", "1"},  // also Ctrl-H
    {19, EditAction::erase_char, "Ctrl-S", "12", "1"},
    {27, EditAction::erase_line, "Esc", "12", ""},
    {1, EditAction::erase_line, "Ctrl-A", "12", ""},
    {4, EditAction::recall_char, "Ctrl-D", "12\x1b", "1"},  // after Esc erased the line
    {6, EditAction::recall_all, "Ctrl-F", "12\x1b", "12"},
    {13, EditAction::end_line, "Enter", "12", "12"},    // also Ctrl-M
    {26, EditAction::end_input, "Ctrl-Z", "12", "12"},  // ignored: the programs leave it off
};

constexpr EditAction edit_action(std::uint8_t code) noexcept {
  for (const EditKey& key : edit_keys) {
    if (key.code == code) {
      return key.action;
    }
  }
  return code >= 32 ? EditAction::type : EditAction::ignore;
}

// The codes that the key decoder gives the terminal's own editing characters and bytes: its
// erase character (VERASE) and 127 are Backspace, its line-kill character (VKILL, usually
// Ctrl-U) is Esc, and an LF that was queued before raw mode began (the terminal had turned
// Enter into it) is Enter. The end of the input ends a begun line as Enter does.
inline constexpr std::uint8_t terminal_erase_key = 8;
inline constexpr std::uint8_t terminal_kill_key = 27;
inline constexpr std::uint8_t enter_key = 13;
static_assert(edit_action(terminal_erase_key) == EditAction::erase_char);
static_assert(edit_action(terminal_kill_key) == EditAction::erase_line);
static_assert(edit_action(enter_key) == EditAction::end_line);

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
