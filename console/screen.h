// SPDX-License-Identifier: MIT
#pragma once
// The console's character rules over a model of the screen, and an in-memory screen that
// follows them (what the tests and the fuzzer read back).
//
//   BEL (7)   the bell; nothing written, the cursor stays
//   BS (8)    cursor one column left, unless in the window's left column; nothing erased
//   LF (10)   line_feed: one row down, same column; at the window's bottom row the window
//             scrolls up and the cursor stays on that row
//   CR (13)   cursor to the window's left column, same row
//   any other byte, 0 to 255: one glyph in the cell under the cursor, cursor one right; past
//             the window's right column the cursor wraps at once to the left column and
//             line_feed follows
//
// One exception, for the line editor's echo only (apply_echo_rule): a BS in the window's left
// column on a row that the line wrapped onto goes up to the row above, to the column that row
// ended in, so that the erase which follows it takes the character that is really gone from
// the line. A BS that a program writes keeps the rule above.
#include <cstdint>

namespace console {

// Zero-based, inclusive.
struct Window {
  std::uint8_t left;
  std::uint8_t top;
  std::uint8_t right;
  std::uint8_t bottom;
};

struct Cursor {
  std::uint8_t column;
  std::uint8_t row;
};

enum class CharEffect : std::uint8_t {
  bell,
  moved,       // BS, CR, or BS in the left column (no movement at all)
  moved_up,    // the echo's BS in the left column of a wrapped row: to the row above's end
  line_feed,   // LF: moved down, or scrolled when `scrolled`
  glyph,       // written at `at`; the cursor moved right
  glyph_wrap,  // written at `at` in the right column; the cursor wrapped (and maybe scrolled)
};

// What one byte does: the cell written (for glyphs), the cursor afterwards, and whether the
// window scrolled up by one row.
struct CharStep {
  CharEffect effect;
  Cursor at;
  Cursor cursor;
  bool scrolled;
};

// One row down, or a scroll at the bottom row.
CharStep line_feed(const Window& window, Cursor cursor) noexcept;

// The character rule for one byte at the cursor.
CharStep apply_char_rule(const Window& window, Cursor cursor, std::uint8_t byte) noexcept;

// The rows the line being echoed has wrapped onto, for the echo's BS: for each wrap, oldest
// first, the column the row above it ended in (the window's right column at the time, which a
// later resize may have moved). A line of 126 characters wraps at most once per character.
inline constexpr int echo_wraps_capacity = 128;

struct EchoWraps {
  std::uint8_t count;
  std::uint8_t row_end[echo_wraps_capacity];
};

// The character rule for one byte of the line editor's echo, which started its line with
// `wraps` empty: a glyph that wraps is recorded, and a BS in the window's left column with a
// wrap recorded (and a row above inside the window) moves to that row, to the column it ended
// in, held inside the window, and forgets the wrap (moved_up).
CharStep apply_echo_rule(const Window& window, Cursor cursor, std::uint8_t byte, EchoWraps& wraps) noexcept;

// A screen in memory: cells of (byte, attribute), the cursor, and a count of bells.
inline constexpr int memory_screen_max_rows = 64;
inline constexpr int memory_screen_max_columns = 256;

struct ScreenCell {
  std::uint8_t byte;
  std::uint8_t attribute;
};

struct MemoryScreen {
  std::uint8_t rows;      // 1 to memory_screen_max_rows
  std::uint16_t columns;  // 1 to memory_screen_max_columns
  Cursor cursor;
  std::uint32_t bells;
  ScreenCell cells[memory_screen_max_rows][memory_screen_max_columns];
};

// All cells blank (32) in `attribute`, the cursor at (column, row), no bells. Sizes are held
// within the limits above.
void reset_memory_screen(MemoryScreen& screen, int rows, int columns, Cursor cursor,
                         std::uint8_t attribute) noexcept;

// Shows one byte by the character rules, inside `window` (which must lie on the screen); by the
// echo's rule when `echo_wraps` is given.
void memory_screen_show(MemoryScreen& screen, const Window& window, std::uint8_t byte, std::uint8_t attribute,
                        EchoWraps* echo_wraps = nullptr) noexcept;

}  // namespace console
