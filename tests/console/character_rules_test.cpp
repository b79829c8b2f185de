// SPDX-License-Identifier: MIT
// The character rules on an in-memory screen, through console_write and console_put_char.
#include <gtest/gtest.h>

#include "tests/console/memory_console.h"

namespace {

using console_test::MemoryConsole;

// Width 0 writes the text without padding. end_write then hands the buffered text to the console,
// so the screen may be checked only after it.
void write_statement(std::string_view text) {
  console::write_string(console::standard_output, text, 0);
  console::end_write(console::standard_output);
}

TEST(CharacterRules, Table) {
  struct Case {
    int rows, columns;
    // Column first, then row, unlike the size above: {3, 0} is the fourth column of the top row.
    console::Cursor start;
    std::string bytes;
    std::vector<std::string> screen;  // every row, trailing blanks trimmed
    console::Cursor cursor;
    std::uint32_t bells;
    const char* why;
  };
  // In the bottom-right case, "abcde" fills row 2 and the wrap goes past the last row, so the text
  // moves up to row 1 and the cursor stays on row 2 at column 0. The strings holding a zero byte
  // are built with their length, since a plain literal would end at that byte.
  const Case cases[] = {
      {3, 5, {1, 1}, "ab", {"", " ab", ""}, {3, 1}, 0, "text at the cursor"},
      {3, 5, {0, 0}, "abcde", {"abcde", "", ""}, {0, 1}, 0, "wrap at once after the right column"},
      {3,
       5,
       {0, 0},
       "abcde\r\n",
       {"abcde", "", ""},
       {0, 2},
       0,
       "a full row and a line end leave an empty row"},
      {3, 5, {0, 2}, "abcde", {"", "abcde", ""}, {0, 2}, 0, "the bottom-right cell scrolls at once"},
      {3, 5, {0, 0}, "1\r\n2\r\n3\r\n4", {"2", "3", "4"}, {1, 2}, 0, "line ends on the bottom row scroll"},
      {3, 5, {0, 0}, "\b\bx", {"x", "", ""}, {1, 0}, 0, "BS in the left column does nothing"},
      {3, 5, {0, 0}, "abc\b\by", {"ayc", "", ""}, {2, 0}, 0, "BS erases nothing"},
      {3, 5, {0, 0}, "a\ab\a", {"ab", "", ""}, {2, 0}, 2, "BEL rings and writes nothing"},
      {3, 5, {0, 0}, "ab\ncd", {"ab", "  cd", ""}, {4, 1}, 0, "LF keeps the column"},
      {3, 5, {3, 0}, "a\rb", {"b  a", "", ""}, {1, 0}, 0, "CR keeps the row"},
      {3,
       5,
       {0, 0},
       std::string("\t\f\0\x1b\xff", 5),
       {std::string("\t\f\0\x1b\xff", 5), "", ""},
       {0, 1},
       0,
       "every other byte is one glyph"},
  };
  for (const auto& c : cases) {
    // The write calls name no screen: output goes to the MemoryConsole built last, and a new one
    // for each case keeps the cases apart.
    MemoryConsole con(c.rows, c.columns, c.start);
    write_statement(c.bytes);
    for (int r = 0; r < c.rows; ++r) {
      EXPECT_EQ(con.row(r), c.screen[r]) << c.why << ", row " << r;
    }
    EXPECT_EQ(con.screen->cursor.column, c.cursor.column) << c.why;
    EXPECT_EQ(con.screen->cursor.row, c.cursor.row) << c.why;
    EXPECT_EQ(con.screen->bells, c.bells) << c.why;
  }
}

TEST(CharacterRules, ScrolledInRowIsBlankInTheTextAttribute) {
  MemoryConsole con(2, 3, {0, 1});
  console::console_state.text_attribute = 0x1E;
  // The text starts on the lower of two rows, so its LF scrolls: "xy" ends up in row 0 and row 1
  // is the new one. All three of its cells must carry the current attribute, not a default.
  write_statement("xy\r\n");
  EXPECT_EQ(con.screen->cells[0][0].attribute, 0x1E);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(con.screen->cells[1][c].byte, ' ');
    EXPECT_EQ(con.screen->cells[1][c].attribute, 0x1E);
  }
}

TEST(CharacterRules, PutCharAndDirectWritingAgree) {
  // Mixes backspace, a line end, a wrap at 7 columns, a bell and plain glyph bytes, so that the
  // two ways of writing are compared on each rule.
  const std::string text = "ab\bc\r\nlong text that wraps\a\n\x01\x02 end";
  MemoryConsole whole(4, 7, {2, 3});
  write_statement(text);
  MemoryConsole single(4, 7, {2, 3});
  for (const char c : text) console::console_put_char(static_cast<std::uint8_t>(c));
  for (int r = 0; r < 4; ++r) EXPECT_EQ(whole.row(r), single.row(r));
  EXPECT_EQ(whole.screen->cursor.column, single.screen->cursor.column);
  EXPECT_EQ(whole.screen->cursor.row, single.screen->cursor.row);
  EXPECT_EQ(whole.batches.size(), 1u) << "a console_write is one batch";
}

TEST(CharacterRules, LineEndIsCrThenLf) {
  MemoryConsole con(3, 5, {3, 0});
  // LF alone would leave the cursor at column 3, so reaching column 0 shows that a CR was carried
  // out as well.
  console::console_line_end();
  EXPECT_EQ(con.screen->cursor.column, 0);
  EXPECT_EQ(con.screen->cursor.row, 1);
}

}  // namespace
