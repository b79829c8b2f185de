// SPDX-License-Identifier: MIT
// The line editor: keys in, buffer, echo and screen out.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "console/line_editor.h"
#include "tests/console/memory_console.h"

namespace {

using console_test::MemoryConsole;

// Takes buffer_end bytes rather than stopping at a NUL, so the comparison covers the line's ending
// too: CR LF after Enter, or the 0x1A that ends a line when the end-of-file key is on. buffer_pos
// plays no part, so the result is the same before and after the line is consumed.
std::string line_of(const console::TextFile& f) {
  return std::string(reinterpret_cast<const char*>(f.buffer), f.buffer_end);
}

// Keys typed as one line on a fresh console of 3 rows of 20 columns.
TEST(LineEditor, KeysOfTheTable) {
  struct Case {
    std::string keys;
    std::string buffer;  // buffer_end bytes
    std::string row0;
    const char* why;
  };
  // Some literals are split because a hex escape swallows every hex digit after it: "\x13"
  // followed by 3 would be read as \x133. The row with the ignored keys gives its length, 6,
  // because it holds a NUL that would otherwise end the string early.
  const Case cases[] = {
      {"1.5\r", "1.5\r\n", "1.5", "typed characters and Enter"},
      {"\r", "\r\n", "", "Enter alone"},
      {"12\b3\r", "13\r\n", "13", "Backspace erases one"},
      {"12\x13"
       "3\r",
       "13\r\n", "13", "Ctrl-S erases one"},
      {"\b\r", "\r\n", "", "Backspace on an empty line echoes nothing"},
      {"12345\x1b"
       "9\r",
       "9\r\n", "9", "Esc erases the line"},
      {"12345\x01"
       "9\r",
       "9\r\n", "9", "Ctrl-A erases the line"},
      {"12345\x1b\x06\r", "12345\r\n", "12345", "Ctrl-F recalls the erased characters"},
      {"12345\x1b\x04\r", "1\r\n", "1", "Ctrl-D recalls one"},
      {"12\b\b\x06\r", "12\r\n", "12", "recall up to recall_limit, which rose with the line"},
      {std::string("\x1a\x03\t\n\x00\x1c", 6) + "7\r", "7\r\n", "7",
       "Ctrl-Z, Ctrl-C, Tab, Ctrl-J, extended keys and Ctrl-\\ are ignored"},
      {"\x7f\x80\xff\r", "\x7f\x80\xff\r\n", "\x7f\x80\xff", "127 to 255 are typed"},
  };
  for (const auto& c : cases) {
    MemoryConsole con(3, 20);
    con.type(c.keys);
    EXPECT_EQ(console::console_read_line(console::standard_input), 0);
    EXPECT_EQ(line_of(console::standard_input), c.buffer) << c.why;
    // The read leaves the position at the start of the line, so whoever consumes the buffer next
    // begins with its first character.
    EXPECT_EQ(console::standard_input.buffer_pos, 0) << c.why;
    EXPECT_EQ(con.row(0), c.row0) << c.why;
    // Enter is echoed as a line end, so the cursor stands at the start of the second row even when
    // the line is empty.
    EXPECT_EQ(con.screen->cursor.row, 1) << c.why;
    EXPECT_EQ(con.screen->cursor.column, 0) << c.why;
  }
}

// Each key of the table does what its example shows, and real48write(1) lists it, with what
// it does, among its editing keys.
TEST(LineEditor, EveryKeyOfTheTableIsOnThePageAndDoesItsExample) {
  std::ifstream page_stream(std::string(R48_MAN_DIR) + "/real48write.1");
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration. A page that cannot be opened gives an empty string, and the ASSERT below then
  // stops the test.
  const std::string page((std::istreambuf_iterator<char>(page_stream)), std::istreambuf_iterator<char>());
  const auto start = page.find("Editing keys");
  ASSERT_NE(start, std::string::npos) << "no editing keys in real48write(1)";
  // If the closing marker is not found, npos minus start is still larger than what remains, so the
  // section simply runs to the end of the page.
  const std::string section = page.substr(start, page.find("\n.PP\nErasing follows", start) - start);
  // Maps each action to the wording the page must use for it. An action without a case here yields
  // "?", so a new one needs its phrase added along with its text on the page.
  const auto says = [](console::EditAction action) {
    switch (action) {
      case console::EditAction::erase_char:
        return "erase the last character";
      case console::EditAction::erase_line:
        return "erase the whole line";
      case console::EditAction::recall_char:
        return "brings back one character";
      case console::EditAction::recall_all:
        return "brings back as many";
      case console::EditAction::end_line:
        return "ends the line";
      case console::EditAction::end_input:
        return "are ignored";  // left off in the programs
      default:
        return "?";
    }
  };
  for (const console::EditKey& key : console::edit_keys) {
    SCOPED_TRACE(key.name);
    EXPECT_EQ(console::edit_action(key.code), key.action);
    // The page's line that names the key, and the next, say what it does.
    const auto at = section.find(key.name);
    ASSERT_NE(at, std::string::npos) << "real48write(1) does not list it";
    // When the key is named on the section's first line, rfind gives npos and adding 1 wraps to 0,
    // the start of the section.
    const auto line_start = section.rfind('\n', at) + 1;
    const auto line_end = section.find('\n', section.find('\n', at) + 1);
    EXPECT_NE(section.substr(line_start, line_end - line_start).find(says(key.action)), std::string::npos)
        << section.substr(line_start, line_end - line_start);

    std::uint8_t buffer[128] = {};
    // Starts with 0 as the end of the previous line, so a recall key can bring back only what
    // typed_before itself put into the buffer.
    console::LineEditor editor = console::start_line(buffer, sizeof buffer, 0, false);
    console::Echo echo;
    for (const char* typed = key.typed_before; *typed != '\0'; ++typed)
      console::edit_line(editor, static_cast<std::uint8_t>(*typed), echo);
    console::edit_line(editor, key.code, echo);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), editor.line_length), key.line_after);
  }
}

TEST(LineEditor, EraseEchoesBackspaceBlankBackspace) {
  MemoryConsole con(3, 20);
  con.type("ab\x1b\r");
  console::console_read_line(console::standard_input);
  ASSERT_GE(con.batches.size(), 3u);
  // Batches 0 and 1 are the echoes of a and b; batch 2 belongs to Esc and carries three bytes for
  // each of the two erased characters.
  EXPECT_EQ(con.batches[2], "\b \b\b \b") << "the whole erase is one batch";
}

TEST(LineEditor, At126CharactersFurtherKeysAreIgnored) {
  MemoryConsole con(5, 80);
  con.type(std::string(127, 'x') + "\r");
  console::console_read_line(console::standard_input);
  // 126 characters plus CR and LF fill the 128 bytes exactly; the 127th x is dropped. On 80
  // columns the kept text leaves 126 - 80 = 46 characters on the second row.
  EXPECT_EQ(console::standard_input.buffer_end, 128);
  EXPECT_EQ(line_of(console::standard_input), std::string(126, 'x') + "\r\n");
  EXPECT_EQ(con.row(1), std::string(46, 'x'));
  EXPECT_EQ(con.screen->bells, 0u) << "silently";
}

TEST(LineEditor, RecallFromThePreviousLine) {
  struct Case {
    std::string first, second, line;
    const char* why;
  };
  // Recall copies from the same position in the old line, not from its start. After "12345",
  // typing ab covers positions 0 and 1, so Ctrl-F continues at position 2 and gives "ab345".
  const Case cases[] = {
      {"\r", "\x06\r", "", "an empty line leaves only its CR to recall"},
      {"   \r", "\x06\r", "   ", "a line of blanks recalls its blanks"},
      {"12345\r", "ab\x06\r", "ab345", "recall goes on after typed characters"},
      {"12345\r", "\x04\x04\r", "12", "Ctrl-D twice"},
      {"12\r", "\x06\x06x\r", "12x", "recall stops at the previous line's CR"},
  };
  for (const auto& c : cases) {
    MemoryConsole con(5, 40);
    // Both lines are typed into one console because the second read recalls from the bytes the
    // first one left in the buffer.
    con.type(c.first + c.second);
    auto& in = console::standard_input;
    console::console_read_line(in);
    in.buffer_pos = in.buffer_end;  // the line was read
    console::console_read_line(in);
    EXPECT_EQ(line_of(in), c.line + "\r\n") << c.why;
  }
}

TEST(LineEditor, RecallNeverReachesTheLineEndPositions) {
  // A previous line of 126 characters: recall_limit 128, but recall ends at its CR (126).
  MemoryConsole con(5, 80);
  con.type(std::string(126, 'y') + "\r" + "\x06\r");
  auto& in = console::standard_input;
  console::console_read_line(in);
  in.buffer_pos = in.buffer_end;
  console::console_read_line(in);
  EXPECT_EQ(in.buffer_end, 128);
  EXPECT_EQ(line_of(in), std::string(126, 'y') + "\r\n");
}

TEST(LineEditor, ErasingBackPastAWrapGoesToTheEndOfTheRowAbove) {
  // Rows of 5 columns: the screen shows the line the buffer holds after every erase.
  struct Case {
    // Also the number of entries that screen must have, since the check loop indexes it by row.
    int rows;
    console::Cursor start;
    std::string keys;  // before Enter
    std::vector<std::string> screen;
    console::Cursor cursor;
    const char* why;
  };
  // Cursors are given as column, then row. In the fourth-last case, the start in row 2 makes the
  // wrap after abcde scroll that text up to row 1; erasing g, f and e then leaves "abcd" there and
  // the cursor at column 4. In the last case, 17 characters less 13 leave four in the buffer, but
  // their row has scrolled away, so the window is blank.
  const Case cases[] = {
      {4, {0, 0}, "abcdefg\b\b\b", {"abcd", "", "", ""}, {4, 0}, "the erased e goes from the row above"},
      {4, {0, 0}, "abcde\b", {"abcd", "", "", ""}, {4, 0}, "the wrap came at once after the e"},
      {4, {0, 0}, "abcdefg\b\b\bXY", {"abcdX", "Y", "", ""}, {1, 1}, "typing on wraps again"},
      {4, {0, 0}, "abcdefghijkl\x1b", {"", "", "", ""}, {0, 0}, "Esc goes back across two wraps"},
      {4, {3, 0}, "abc\b\b", {"   a", "", "", ""}, {4, 0}, "a line that began inside a row"},
      {3, {0, 2}, "abcdefg\b\b\b", {"", "abcd", ""}, {4, 1}, "the wrap scrolled the window"},
      {3, {0, 0}, "abcdefghijklmnopq\b\b\b\b", {"fghij", "klm", ""}, {3, 1}, "back into a scrolled row"},
      {3,
       {0, 0},
       "abcdefghijklmnopq" + std::string(13, '\b'),
       {"", "", ""},
       {0, 0},
       "the row above scrolled out of the window: the erase stays in the left column"},
  };
  for (const auto& c : cases) {
    MemoryConsole con(c.rows, 5, c.start);
    con.type(c.keys);
    con.keys.push_back({console::KeyKind::hangup, 0});  // ends the read with nothing echoed
    console::console_read_line(console::standard_input);
    for (int r = 0; r < c.rows; ++r) {
      EXPECT_EQ(con.row(r), c.screen[r]) << c.why << ", row " << r;
    }
    EXPECT_EQ(con.screen->cursor.column, c.cursor.column) << c.why;
    EXPECT_EQ(con.screen->cursor.row, c.cursor.row) << c.why;
  }
}

TEST(LineEditor, ABackspaceThatAProgramWritesStillStopsInTheLeftColumn) {
  // Only the editor's echo goes back across the wrap.
  MemoryConsole con(3, 5);
  console::write_string(console::standard_output, "abcdefg\b\b\bx", 0);
  console::end_write(console::standard_output);
  // After g the cursor is in column 2 of the second row. Two backspaces reach column 0, the third
  // has no effect, and x overwrites the f; plain output moves the cursor without blanking
  // anything.
  EXPECT_EQ(con.row(0), "abcde");
  EXPECT_EQ(con.row(1), "xg");
}

TEST(LineEditor, EndOfFileKeyWhenEnabled) {
  MemoryConsole con(3, 20);
  console::console_state.end_of_file_key_enabled = true;
  con.type("12\x1a");
  console::console_read_line(console::standard_input);
  // The key's own code is stored as the last byte and no CR LF follows it, so a reader can tell
  // this ending from Enter.
  EXPECT_EQ(line_of(console::standard_input), "12\x1a");
  EXPECT_EQ(con.row(0), "12") << "nothing echoed, not even a line end";
  EXPECT_EQ(con.screen->cursor.column, 2);
}

TEST(LineEditor, EndOfInput) {
  {
    MemoryConsole con(3, 20);
    con.type("4.5");  // then the keys run out
    console::console_read_line(console::standard_input);
    EXPECT_EQ(line_of(console::standard_input), "4.5\r\n") << "ends a begun line";
  }
  {
    MemoryConsole con(3, 20);
    console::console_read_line(console::standard_input);
    // A length of 0 is what marks the end of input; an empty line ended by Enter still holds two
    // bytes, CR and LF.
    EXPECT_EQ(console::standard_input.buffer_end, 0) << "nothing at all: the input has ended";
  }
}

TEST(LineEditor, PureStepKeepsItsInvariants) {
  std::uint8_t buffer[128];
  // The filler contains no CR, so in this test it is the length limit, not the end of an old line,
  // that has to stop the recall.
  std::memset(buffer, 'q', sizeof buffer);
  console::LineEditor e = console::start_line(buffer, 128, 128, false);
  console::Echo echo;
  for (int i = 0; i < 200; ++i) {
    console::edit_line(e, 'z', echo);
    ASSERT_LE(e.line_length, 126);
  }
  console::edit_line(e, 27, echo);
  // The same echo object went through 200 earlier calls, yet the count expected is that of the
  // erase alone, 3 bytes for each of 126 characters: each step's echo replaces the last.
  EXPECT_EQ(echo.count, 3 * 126);
  EXPECT_EQ(e.line_length, 0);
  console::edit_line(e, 6, echo);
  EXPECT_EQ(e.line_length, 126) << "recall is held to the limit";
  EXPECT_EQ(console::edit_line(e, 13, echo), console::EditResult::line_ended);
  // The limit of 126 exists for this step: Enter on a full line puts CR and LF into the last two
  // bytes of the 128-byte buffer.
  EXPECT_EQ(buffer[126], 13);
  EXPECT_EQ(buffer[127], 10);
}

}  // namespace

namespace {

// The DeathTest suffix makes GoogleTest run this suite ahead of the ordinary ones.
TEST(LineEditorDeathTest, AStateOutsideTheInvariantsStopsADebugBuild) {
  // Built without NDEBUG (the test build) the editor asserts its invariants; otherwise the
  // erase runs as usual.
  std::uint8_t buffer[128] = {};
  console::LineEditor e = console::start_line(buffer, 128, 0, false);
  e.line_length = 127;  // past the limit of 126
  console::Echo echo;
  // In a debug build the statement runs in a child process, which must die with "holds" in its
  // error output; with NDEBUG it runs in place and no death is expected.
  EXPECT_DEBUG_DEATH(console::edit_line(e, 8, echo), "holds");
}

}  // namespace
