// SPDX-License-Identifier: MIT
#include "console/screen.h"

namespace console {

// Computes what a byte does to the cursor as a CharStep, apart from any drawing. line_feed serves
// both LF and the wrap after a glyph, and apply_echo_rule adds a stack of wraps on top of
// apply_char_rule. memory_screen_show then carries out the step on its cells. The same EchoWraps
// must be passed for the whole echoed line, or a BS cannot find its way back up.
CharStep line_feed(const Window& window, Cursor cursor) noexcept {
  if (cursor.row >= window.bottom) {
    return {CharEffect::line_feed, cursor, {cursor.column, window.bottom}, true};
  }
  return {CharEffect::line_feed, cursor, {cursor.column, static_cast<std::uint8_t>(cursor.row + 1)}, false};
}

CharStep apply_char_rule(const Window& window, Cursor cursor, std::uint8_t byte) noexcept {
  switch (byte) {
    case 7:
      return {CharEffect::bell, cursor, cursor, false};
    case 8:
      if (cursor.column > window.left) {
        --cursor.column;
      }
      return {CharEffect::moved, cursor, cursor, false};
    case 10:
      return line_feed(window, cursor);
    case 13:
      return {CharEffect::moved, cursor, {window.left, cursor.row}, false};
    default:
      break;
  }
  if (cursor.column < window.right) {
    return {CharEffect::glyph, cursor, {static_cast<std::uint8_t>(cursor.column + 1), cursor.row}, false};
  }
  // Starting from the left column makes the line feed land there. `at` is then put back to the
  // glyph's own cell, in coordinates from before any scroll: with right 79 and bottom 24, a glyph
  // at (79, 24) leaves the cursor at (0, 24), scrolled.
  CharStep step = line_feed(window, {window.left, cursor.row});
  step.effect = CharEffect::glyph_wrap;
  step.at = cursor;
  return step;
}

CharStep apply_echo_rule(const Window& window, Cursor cursor, std::uint8_t byte, EchoWraps& wraps) noexcept {
  if (byte == 8 && cursor.column <= window.left && wraps.count > 0) {
    // The newest wrap is popped even if the row above is gone, so the count stays in step with the
    // rows left to erase.
    const std::uint8_t end = wraps.row_end[--wraps.count];
    if (cursor.row > window.top) {
      const Cursor above{end < window.right ? end : window.right, static_cast<std::uint8_t>(cursor.row - 1)};
      return {CharEffect::moved_up, cursor, above, false};
    }
    // The row above has scrolled out of the window: nothing there to erase.
    return {CharEffect::moved, cursor, cursor, false};
  }
  const CharStep step = apply_char_rule(window, cursor, byte);
  // Erasing relies on this too. With right column 79, a BS at (0, 5) goes to (79, 4), the blank
  // wraps back to (0, 5) and is recorded again, and the last BS returns to (79, 4).
  if (step.effect == CharEffect::glyph_wrap && wraps.count < echo_wraps_capacity) {
    wraps.row_end[wraps.count++] = step.at.column;
  }
  return step;
}

void reset_memory_screen(MemoryScreen& screen, int rows, int columns, Cursor cursor,
                         std::uint8_t attribute) noexcept {
  // Clamping comes before the casts, which would otherwise cut off large values.
  rows = rows < 1 ? 1 : rows > memory_screen_max_rows ? memory_screen_max_rows : rows;
  columns = columns < 1 ? 1 : columns > memory_screen_max_columns ? memory_screen_max_columns : columns;
  screen.rows = static_cast<std::uint8_t>(rows);
  screen.columns = static_cast<std::uint16_t>(columns);
  screen.cursor = {static_cast<std::uint8_t>(cursor.column < columns ? cursor.column : columns - 1),
                   static_cast<std::uint8_t>(cursor.row < rows ? cursor.row : rows - 1)};
  screen.bells = 0;
  for (auto& row : screen.cells) {
    for (auto& cell : row) {
      cell = {32, attribute};
    }
  }
}

void memory_screen_show(MemoryScreen& screen, const Window& window, std::uint8_t byte, std::uint8_t attribute,
                        EchoWraps* echo_wraps) noexcept {
  const CharStep step = echo_wraps != nullptr ? apply_echo_rule(window, screen.cursor, byte, *echo_wraps)
                                              : apply_char_rule(window, screen.cursor, byte);
  if (step.effect == CharEffect::bell) {
    ++screen.bells;
  }
  const bool on_screen = step.at.row < screen.rows && step.at.column < screen.columns;
  if (on_screen && (step.effect == CharEffect::glyph || step.effect == CharEffect::glyph_wrap)) {
    // Must precede the scroll below, because `at` is the position before it; the glyph then moves
    // up with its row.
    screen.cells[step.at.row][step.at.column] = {byte, attribute};
  }
  if (step.scrolled) {
    // Rows are copied from the top down, so each source row is still intact. The int counters let
    // the loops end even when the right column is 255.
    for (int row = window.top; row < window.bottom; ++row) {
      for (int column = window.left; column <= window.right; ++column) {
        screen.cells[row][column] = screen.cells[row + 1][column];
      }
    }
    for (int column = window.left; column <= window.right; ++column) {
      screen.cells[window.bottom][column] = {32, attribute};
    }
  }
  screen.cursor = step.cursor;
}

}  // namespace console
