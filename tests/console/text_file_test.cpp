// SPDX-License-Identifier: MIT
// Text files: the write steps and statement ends, opening and closing, and reading numbers
// and line ends from lines typed on the in-memory console.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/console/memory_console.h"

namespace {

using console::standard_input;
using console::standard_output;
using console_test::MemoryConsole;

// Looking at the code leaves it recorded. It goes when runtime::take_io_error takes it or a new
// MemoryConsole starts with none pending, so a test that goes on after an expected error has to
// take it first.
std::uint16_t pending() { return runtime::pending_io_code(); }

// The bytes written to an output file and not yet handed to the device: those before buffer_pos.
// The buffer holds no end mark, so the length must be given; bytes past it may be left from an
// earlier statement.
std::string waiting(const console::TextFile& f) {
  return std::string(reinterpret_cast<const char*>(f.buffer), f.buffer_pos);
}

TEST(WriteSteps, WidthsPadOnTheLeft) {
  struct Case {
    std::string_view text;
    std::int16_t width;
    const char* buffered;
    const char* why;
  };
  // The width is a minimum: the blanks added are width minus length when that is above zero. "ab"
  // at 5 gets three, at 1 and -3 none, and the empty string at 3 gets three.
  const Case cases[] = {
      {"ab", 5, "   ab", "width above the length: blanks first"},
      {"ab", 1, "ab", "narrower width: the string whole"},
      {"ab", -3, "ab", "negative width: no blanks"},
      {"", 3, "   ", "an empty string still gets its blanks"},
  };
  for (const auto& c : cases) {
    // A new console for each case opens standard output again, so that the buffer starts empty and
    // holds this case's text alone.
    MemoryConsole con(3, 20);
    console::write_string(standard_output, c.text, c.width);
    EXPECT_EQ(waiting(standard_output), c.buffered) << c.why;
    EXPECT_TRUE(con.batches.empty()) << "nothing shown before the statement ends";
  }
  MemoryConsole con(3, 20);
  // A single character follows the same rule: widths 0 and 1 add nothing and 3 adds two blanks,
  // which makes "xy  z" out of the three calls.
  console::write_char(standard_output, 'x', 0);
  console::write_char(standard_output, 'y', 1);
  console::write_char(standard_output, 'z', 3);
  EXPECT_EQ(waiting(standard_output), "xy  z");
}

TEST(WriteSteps, StringsAreCutTo255Bytes) {
  MemoryConsole con(3, 20);
  // 300 bytes are offered and 255 must come out. They pass through a 128-byte buffer and so reach
  // the screen in more than one batch, which is why the sizes are added up.
  const std::string text(300, 'k');
  console::write_string(standard_output, text, 0);
  console::end_write(standard_output);
  std::size_t shown = 0;
  for (const auto& b : con.batches) shown += b.size();
  EXPECT_EQ(shown, 255u);
}

TEST(WriteSteps, AFullBufferGoesToTheDeviceAtOnce) {
  MemoryConsole con(10, 80);
  const std::string text(200, 'w');
  console::write_string(standard_output, text, 0);
  // The batch is there before end_write is called: the write itself hands over the buffer when its
  // 128 bytes are full. Of the 200 bytes 72 remain, and the end of the statement sends them.
  ASSERT_EQ(con.batches.size(), 1u);
  EXPECT_EQ(con.batches[0].size(), 128u);
  console::end_write(standard_output);
  ASSERT_EQ(con.batches.size(), 2u);
  EXPECT_EQ(con.batches[1].size(), 72u);
  EXPECT_EQ(standard_output.buffer_pos, 0);
}

TEST(WriteSteps, StatementEnds) {
  MemoryConsole con(3, 20);
  console::write_string(standard_output, "ab", 0);
  // Both ends empty the buffer to the device as one batch. write_line_end puts CR and LF behind
  // the text first; end_write adds nothing.
  console::write_line_end(standard_output);
  ASSERT_EQ(con.batches.size(), 1u);
  EXPECT_EQ(con.batches[0], "ab\r\n");
  console::write_string(standard_output, "cd", 0);
  console::end_write(standard_output);
  ASSERT_EQ(con.batches.size(), 2u);
  EXPECT_EQ(con.batches[1], "cd");
}

TEST(WriteSteps, WriteRealRightAlignsTheValue) {
  MemoryConsole con(3, 40);
  // The first byte is the exponent, where 0x81 stands for 2^0. The top bit of the last byte is the
  // sign and the 0x40 below it is the half, which gives 1.5.
  const real48::Real48 one_and_a_half{{0x81, 0, 0, 0, 0, 0x40}};
  // Decimals of -1 ask for the exponent form. One blank, "1.", ten digits and "E+00" make up the
  // 17 characters.
  console::write_real(standard_output, one_and_a_half, 17, -1);
  EXPECT_EQ(waiting(standard_output), " 1.5000000000E+00");
  // Setting the position back drops the waiting text without showing it, so the next check sees
  // its own text alone.
  standard_output.buffer_pos = 0;
  console::write_real(standard_output, one_and_a_half, 8, 2);
  EXPECT_EQ(waiting(standard_output), "    1.50");
  standard_output.buffer_pos = 0;
  console::write_real(standard_output, one_and_a_half, 0, 1);
  EXPECT_EQ(waiting(standard_output), "1.5") << "a narrow width never cuts the text";
}

TEST(WriteSteps, NothingHappensWhileACodeIsPending) {
  MemoryConsole con(3, 20);
  // With a code recorded beforehand, each write step and both statement ends must return without
  // touching the buffer, the screen or the code. The first error thus survives to the end of the
  // statement.
  runtime::record_io_error(101);
  console::write_string(standard_output, "ab", 4);
  console::write_char(standard_output, 'c', 0);
  console::write_real(standard_output, real48::Real48{{0x81, 0, 0, 0, 0, 0}}, 17, -1);
  console::write_line_end(standard_output);
  console::end_write(standard_output);
  EXPECT_EQ(standard_output.buffer_pos, 0);
  EXPECT_TRUE(con.batches.empty());
  EXPECT_EQ(pending(), 101);
}

TEST(WriteSteps, WritingToAFileNotOpenForOutputIs105) {
  MemoryConsole con(3, 20);
  console::write_string(standard_input, "ab", 0);
  EXPECT_EQ(pending(), 105);
  // The first 105 is taken here. Otherwise the line end would do nothing because of the pending
  // code, and the second check would pass on the old 105.
  runtime::take_io_error();
  console::write_line_end(standard_input);
  EXPECT_EQ(pending(), 105);
  EXPECT_TRUE(con.batches.empty());
}

TEST(OpenAndClose, Rules) {
  MemoryConsole con(3, 20);
  // A zeroed file has none of the mode markers, which is a different error (102) from a file that
  // is bound but closed (103).
  console::TextFile f{};
  console::open_for_output(f);
  EXPECT_EQ(pending(), 102) << "never bound: no text-file marker";
  runtime::take_io_error();

  console::bind_console(f);
  EXPECT_EQ(f.mode, runtime::marker_closed);
  EXPECT_EQ(f.buffer_size, 128);
  EXPECT_EQ(f.buffer, f.own_buffer);
  console::close_text_file(f);
  EXPECT_EQ(pending(), 103) << "closing a closed file";
  runtime::take_io_error();

  console::open_for_output(f);
  EXPECT_EQ(f.mode, runtime::marker_output);
  // Output has the same routine for a full buffer and for the end of a statement, so text reaches
  // the console either way.
  EXPECT_EQ(f.transfer_op, console::console_write);
  EXPECT_EQ(f.flush_op, console::console_write);
  console::write_string(f, "left over", 0);
  console::open_for_input(f);  // an open file is closed first, which writes it out
  ASSERT_EQ(con.batches.size(), 1u);
  EXPECT_EQ(con.batches[0], "left over");
  EXPECT_EQ(f.mode, runtime::marker_input);
  EXPECT_EQ(f.transfer_op, console::console_read_line);
  // Position and end are equal, so the input buffer is empty. Opening asks for no line; the first
  // read does.
  EXPECT_EQ(f.buffer_pos, 0);
  EXPECT_EQ(f.buffer_end, 0);
  console::close_text_file(f);
  EXPECT_EQ(f.mode, runtime::marker_closed);
  EXPECT_EQ(pending(), 0);
}

// The keys are queued first and read_real then takes as many lines as it needs. Keys left over
// stay in the console, where next_key shows how far the reading went.
real48::Real48 read_number(MemoryConsole& con, std::string_view keys) {
  con.type(keys);
  return console::read_real(standard_input);
}

// Compares all six bytes, so a result that is off by its last bit, or a zero with the sign set,
// counts as different.
bool same(real48::Real48 a, real48::Real48 b) { return std::memcmp(a.bytes, b.bytes, 6) == 0; }

TEST(SilentDevice, ShowsNothingAndEveryKeyWaitEnds) {
  { MemoryConsole con(3, 20); }  // the standard files bound and opened; the device gone again
  // The standard files are still open for output here, so the write steps run as usual and record
  // no error; only the showing is gone.
  console::write_string(standard_output, "to nowhere", 0);
  console::write_line_end(standard_output);
  EXPECT_EQ(standard_output.buffer_pos, 0) << "handed over, and shown nowhere";
  EXPECT_EQ(console::read_key().kind, console::KeyKind::ended);
  // The read finds the input ended and returns zero with code 100, rather than waiting for a line
  // that cannot come.
  EXPECT_TRUE(same(console::read_real(standard_input), real48::Real48{}));
  EXPECT_EQ(pending(), 100) << "no line, so no number";
  runtime::take_io_error();
}

TEST(ReadReal, Table) {
  const real48::Real48 zero{};
  // The exponent byte 0x84 stands for 2^3. In 0xC8 the top bit is the sign and the remaining 0x48
  // is 72/128, so the value is -(8 * 1.5625) = -12.5.
  const real48::Real48 minus_12_5{{0x84, 0, 0, 0, 0, 0xC8}};
  const real48::Real48 three_and_a_half{{0x82, 0, 0, 0, 0, 0x60}};
  const real48::Real48 one{{0x81, 0, 0, 0, 0, 0}};
  const real48::Real48 twelve{{0x84, 0, 0, 0, 0, 0x40}};
  struct Case {
    std::string keys;
    real48::Real48 value;
    std::int16_t code;
    std::uint16_t unread;  // bytes left unread on the line after the read
    const char* why;
  };
  // The unread count includes the CR and LF that end a console line. After "  -12.5  " two blanks
  // and these two bytes remain, 4 in all; after "3.5 abc" the blank, three letters and the line
  // end make 6. A token that fails to convert is still consumed, which leaves 2. The 0x80 literal
  // is split because the 1 after it would otherwise be read as part of the hex escape.
  const Case cases[] = {
      {"  -12.5  \r", minus_12_5, 0, 4, "blanks around the number are skipped"},
      {"\r   \r-12.5\r", minus_12_5, 0, 2, "empty and blank lines make the console read another"},
      {"3.5 abc\r", three_and_a_half, 0, 6, "text after a blank is left unread"},
      {"3.5abc\r", zero, 106, 2, "letters joined to the number"},
      {std::string(63, '0') + "12\r", twelve, 0, 2, "a token of 65 characters is converted whole"},
      {std::string(124, '0') + "1\r", one, 0, 2, "the longest line a terminal takes, one token"},
      {"\x80"
       "1\r",
       zero, 106, 2, "a byte above 127 inside the token"},
      {"1e99\r", zero, 106, 2, "out of range"},
      {"", zero, 100, 0, "the input ended before any number"},
      {"\r\r", zero, 100, 0, "only empty lines, then the end of the input"},
  };
  for (const auto& c : cases) {
    MemoryConsole con(5, 80);
    const real48::Real48 x = read_number(con, c.keys);
    EXPECT_TRUE(same(x, c.value)) << c.why;
    EXPECT_EQ(pending(), c.code) << c.why;
    EXPECT_EQ(standard_input.buffer_end - standard_input.buffer_pos, c.unread) << c.why;
  }
}

TEST(ReadReal, EndOfFileMarkGivesZeroWithoutError) {
  MemoryConsole con(3, 20);
  // Set before the keys are read, so that the 26 ends the line itself; no CR follows it in the
  // keys.
  console::console_state.end_of_file_key_enabled = true;
  const real48::Real48 x = read_number(con, "  \x1a");
  EXPECT_TRUE(same(x, real48::Real48{}));
  EXPECT_EQ(pending(), 0);
  // The blanks before the mark are skipped but the mark is not consumed, so it is still there for
  // a later read to meet.
  EXPECT_EQ(standard_input.buffer[standard_input.buffer_pos], 26) << "the 26 stays unread";
}

TEST(ReadReal, NothingIsReadWhileACodeIsPendingOrFromAFileNotOpenForInput) {
  MemoryConsole con(3, 20);
  runtime::record_io_error(5);
  con.type("7\r");
  EXPECT_TRUE(same(console::read_real(standard_input), real48::Real48{}));
  // The check for a pending code comes before the console is asked, so the typed line is still
  // there for a read after the error is taken.
  EXPECT_EQ(con.next_key, 0u) << "no line was asked for";
  EXPECT_EQ(pending(), 5);
  runtime::take_io_error();
  console::read_real(standard_output);
  EXPECT_EQ(pending(), 104);
}

TEST(SkipLineEnd, Table) {
  struct Case {
    std::string keys;
    std::uint16_t pos_after;
    std::size_t lines_asked;
    const char* why;
  };
  // Positions count from the start of the line: "1 x y" is five bytes and CR LF makes 7; "1" with
  // its line end makes 3.
  const Case cases[] = {
      {"1 x y\r", 7, 1, "through the CR and the LF after it"},
      {"1\r", 3, 1, "a whole console line never asks for another"},
  };
  for (const auto& c : cases) {
    MemoryConsole con(5, 80);
    read_number(con, c.keys);
    console::skip_line_end(standard_input);
    EXPECT_EQ(standard_input.buffer_pos, c.pos_after) << c.why;
    // All the keys are used and none was lacking: the line end was found in the buffer that
    // read_real had filled.
    EXPECT_EQ(con.next_key, c.keys.size()) << c.why;
    EXPECT_EQ(pending(), 0) << c.why;
  }
}

TEST(SkipLineEnd, DoesNothingAfterAFailedRead) {
  MemoryConsole con(5, 80);
  // The joined letters record 106, and that pending code is what stops skip_line_end; the CR and
  // LF are still unread.
  read_number(con, "3.5abc\r");
  const auto pos = standard_input.buffer_pos;
  console::skip_line_end(standard_input);
  EXPECT_EQ(standard_input.buffer_pos, pos);
  EXPECT_EQ(pending(), 106);
}

}  // namespace
