// SPDX-License-Identifier: MIT
#include "console/line_editor.h"

#include <cassert>

namespace console {
namespace {

// 126 = 128 - 2: the console's buffer keeps its last two bytes for the CR LF. Larger buffers
// are held to it too, so that erasing a whole line always fits the echo.
constexpr std::uint16_t longest_line = echo_capacity / 3;
static_assert(echo_capacity % 3 == 0);

// The echo never outgrows its array: the longest, erasing a line of at most longest_line
// characters, takes exactly echo_capacity bytes.
void put(Echo& echo, std::uint8_t byte) noexcept {
  assert(echo.count < echo_capacity);
  echo.bytes[echo.count++] = byte;
}

// What every key relies on: the line and its CR LF inside the buffer, an erase inside the echo.
[[maybe_unused]] bool holds(const LineEditor& e) noexcept {
  return e.limit <= longest_line && e.line_length <= e.limit;
}

void erase(LineEditor& e, Echo& echo, bool whole_line) noexcept {
  while (e.line_length > 0) {
    put(echo, 8);
    put(echo, 32);
    put(echo, 8);
    --e.line_length;
    if (!whole_line) {
      return;
    }
  }
}

void recall(LineEditor& e, Echo& echo, bool as_far_as_possible) noexcept {
  // Held to the limit as well: a recall never reaches the positions of the line end.
  const std::uint16_t end = e.recall_limit < e.limit ? e.recall_limit : e.limit;
  while (e.line_length < end && e.buffer[e.line_length] >= 32) {
    put(echo, e.buffer[e.line_length]);
    ++e.line_length;
    if (!as_far_as_possible) {
      return;
    }
  }
}

EditResult edit_by_action(LineEditor& e, std::uint8_t key, Echo& echo) noexcept {
  echo.count = 0;
  switch (edit_action(key)) {
    case EditAction::ignore:
      return EditResult::editing;
    case EditAction::type:
      if (e.line_length >= e.limit) {
        return EditResult::editing;
      }
      e.buffer[e.line_length] = key;
      ++e.line_length;
      put(echo, key);
      if (e.line_length > e.recall_limit) {
        e.recall_limit = e.line_length;
      }
      return EditResult::editing;
    case EditAction::erase_char:
      erase(e, echo, false);
      return EditResult::editing;
    case EditAction::erase_line:
      erase(e, echo, true);
      return EditResult::editing;
    case EditAction::recall_char:
      recall(e, echo, false);
      return EditResult::editing;
    case EditAction::recall_all:
      recall(e, echo, true);
      return EditResult::editing;
    case EditAction::end_line:
      put(echo, 13);
      put(echo, 10);
      e.buffer[e.line_length] = 13;
      e.buffer[e.line_length + 1] = 10;
      return EditResult::line_ended;
    case EditAction::end_input:
      if (!e.end_of_file_key_enabled) {
        return EditResult::editing;
      }
      e.buffer[e.line_length] = 26;
      return EditResult::input_ended;
  }
  return EditResult::editing;
}

}  // namespace

LineEditor start_line(std::uint8_t* buffer, std::uint16_t buffer_size, std::uint16_t recall_limit,
                      bool end_of_file_key_enabled) noexcept {
  // The line end's two bytes always fit: Enter stores them after the line.
  assert(buffer_size >= 2);
  std::uint16_t limit = buffer_size >= 2 ? static_cast<std::uint16_t>(buffer_size - 2) : 0;
  if (limit > longest_line) {
    limit = longest_line;
  }
  return {buffer, limit, 0, recall_limit, end_of_file_key_enabled};
}

EditResult edit_line(LineEditor& e, std::uint8_t key, Echo& echo) noexcept {
  assert(holds(e));
  const EditResult result = edit_by_action(e, key, echo);
  assert(holds(e) && echo.count <= echo_capacity);
  return result;
}

}  // namespace console
