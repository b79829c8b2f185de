// SPDX-License-Identifier: MIT
// The console in a real pseudo-terminal read back through libvterm: the driver program runs
// a scenario, the test types keys and checks cells, the cursor, the exit code and that the
// terminal's settings are back as they were.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>

#include "tests/support/pty_session.h"

namespace {

using pty_test::kDeadline;
using pty_test::PtyOptions;
using pty_test::PtySession;
using namespace std::chrono_literals;

// CONSOLE_DRIVER is a macro that the build must define as the path of the driver program.
const std::string kDriver = CONSOLE_DRIVER;

// The driver's path becomes argv[0], so the first of `args` is the scenario it reads from argv[1].
// The result can be null, which is why callers assert it before use.
std::unique_ptr<PtySession> start(std::vector<std::string> args, const PtyOptions& options = {}) {
  args.insert(args.begin(), kDriver);
  return PtySession::start(args, options);
}

// Started and in raw mode, so that keys can be typed at once.
std::unique_ptr<PtySession> start_ready(std::vector<std::string> args, const PtyOptions& options = {});

// Ends the run and checks what every ending must leave: the code and the settings.
void expect_ending(PtySession& s, int code) {
  // The exit is awaited first, because the settings are put back during termination and comparing
  // them earlier would race with it.
  EXPECT_EQ(s.wait_exit(kDeadline), code) << s.screen();
  EXPECT_EQ(s.terminal_settings(), s.terminal_settings_before());
}

bool cursor_at(PtySession& s, int row, int col) { return s.wait_for_cursor(row, col, kDeadline); }

// Keys typed before raw mode would meet the terminal's cooked line editing.
bool wait_ready(PtySession& s) {
  // Raw mode is recognised by any difference from the settings before the run. It suits scenarios
  // that go on to wait for a key, since one that ends by itself may have put the settings back
  // before they are looked at.
  return s.wait_until([&] { return s.terminal_settings() != s.terminal_settings_before(); }, kDeadline);
}

std::unique_ptr<PtySession> start_ready(std::vector<std::string> args, const PtyOptions& options) {
  auto s = start(std::move(args), options);
  // A fatal assertion cannot be used in a function that returns a value, so the failure is
  // recorded here and the session is still returned.
  if (s && !wait_ready(*s)) {
    ADD_FAILURE() << "the program did not set raw mode\n" << s->screen();
  }
  return s;
}

TEST(ConsolePty, OutputStartsAtTheCursorAndKeepsTheScreen) {
  PtyOptions options;
  options.screen_rows = {"earlier output", "", "", "", "", "$ prompt"};
  options.cursor_row = 5;
  // "$ prompt" fills columns 0 to 7, so column 9 leaves one blank before the first letter of
  // "Hello". Output that began at a line start or at the top would miss this place.
  options.cursor_col = 9;
  auto s = start({"statement", "Hello"}, options);
  ASSERT_TRUE(s);
  expect_ending(*s, 0);
  EXPECT_EQ(s->row(0), "earlier output");
  EXPECT_EQ(s->row(5), "$ prompt Hello");
  EXPECT_EQ(s->cursor_row(), 6);
  EXPECT_EQ(s->cursor_col(), 0);
  EXPECT_EQ(s->output().find("\x1b[2J"), std::string::npos) << "the screen is never cleared";
}

TEST(ConsolePty, PromptLeavesTheCursorRightAfterIt) {
  PtyOptions options;
  options.cursor_row = 2;
  options.cursor_col = 4;
  auto s = start({"prompt", "Enter a real value: "}, options);
  ASSERT_TRUE(s);
  // The prompt is 20 characters long, its trailing blank included, so from column 4 the cursor
  // ends at 24. The row text below lacks that blank because rows are compared without trailing
  // blanks.
  ASSERT_TRUE(cursor_at(*s, 2, 24)) << s->screen();
  EXPECT_EQ(s->row(2), "    Enter a real value:");
  s->type("\r");
  expect_ending(*s, 0);
}

TEST(ConsolePty, WrapsAtOnceAfterTheRightMostColumn) {
  PtyOptions options;
  options.cols = 10;
  options.rows = 6;
  // Exactly as wide as the window and no line end: a terminal's own deferred wrap would
  // leave the cursor in column 9 of row 0.
  auto s = start({"prompt", "0123456789"}, options);
  ASSERT_TRUE(s);
  ASSERT_TRUE(cursor_at(*s, 1, 0)) << s->screen();
  s->type("ab\r");
  expect_ending(*s, 0);
  EXPECT_EQ(s->row(0), "0123456789");
  EXPECT_EQ(s->row(1), "ab");

  // Followed by a line end, the same text leaves an empty row.
  auto t = start({"statement", "0123456789", "next"}, options);
  ASSERT_TRUE(t);
  expect_ending(*t, 0);
  EXPECT_EQ(t->row(0), "0123456789");
  EXPECT_EQ(t->row(1), "");
  EXPECT_EQ(t->row(2), "next");
}

TEST(ConsolePty, LineEndsOnTheBottomRowScroll) {
  PtyOptions options;
  options.rows = 4;
  options.cols = 20;
  options.screen_rows = {"r0", "r1", "r2", "r3"};
  options.cursor_row = 3;
  options.cursor_col = 2;
  // "A" lands after "r3" and its line end scrolls once; "B" goes on the new bottom row and its
  // line end scrolls again. Two scrolls lose r0 and r1.
  auto s = start({"statement", "A", "B"}, options);
  ASSERT_TRUE(s);
  expect_ending(*s, 0);
  EXPECT_EQ(s->row(0), "r2");
  EXPECT_EQ(s->row(1), "r3A");
  EXPECT_EQ(s->row(2), "B");
  EXPECT_EQ(s->row(3), "");
  EXPECT_EQ(s->cursor_row(), 3);
  EXPECT_EQ(s->cursor_col(), 0);
}

TEST(ConsolePty, AGlyphInTheBottomRightCellScrollsAtOnce) {
  PtyOptions options;
  options.rows = 3;
  options.cols = 8;
  options.screen_rows = {"top"};
  options.cursor_row = 2;
  options.cursor_col = 0;
  // Eight characters on an 8-column bottom row: the last one fills the corner cell and scrolls at
  // once. "top" leaves the screen and the text stands on row 1, before any further byte is
  // written.
  auto s = start({"prompt", "bottomXY"}, options);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->wait_for_text("bottomXY", kDeadline)) << s->screen();
  EXPECT_EQ(s->cursor_row(), 2);
  EXPECT_EQ(s->cursor_col(), 0);
  EXPECT_EQ(s->row(0), "");
  EXPECT_EQ(s->row(1), "bottomXY");
  EXPECT_EQ(s->row(2), "");
  s->type("\r");
  expect_ending(*s, 0);
}

TEST(ConsolePty, ControlBytesFollowTheCharacterRules) {
  struct Case {
    const char* hex;
    int cursor_col;  // start column, row 1
    const char* row1;
    int end_col;
    int bells;
    const char* why;
  };
  // In the last case A and B go to columns 3 and 4, CR returns to column 0 and C is written there,
  // which gives "C  AB" with the cursor at 1. Bytes such as 09, 0C and 1B must reach the terminal
  // as glyphs, because raw they would move the cursor or start a sequence.
  const Case cases[] = {
      {"08 08 58", 0, "X", 1, 0, "BS in the left column does nothing"},
      {"41 42 08 08 08 43", 0, "CB", 1, 0, "BS moves left without erasing, stops at column 0"},
      {"41 07 42", 0, "AB", 2, 1, "BEL rings and leaves the cursor"},
      {"41 09 42 0C 43", 0, "A\u25cbB\u2640C", 5, 0, "Tab and form feed are single glyphs"},
      {"41 00 42", 0, "A B", 3, 0, "byte 0 shows as a blank"},
      {"82 E1 B0 FE", 0, "\u00e9\u00df\u2591\u25a0", 4, 0, "bytes 128 to 255 as code page 437"},
      {"1B 5B 32 4A", 0, "\u2190[2J", 4, 0, "ESC never reaches the terminal raw"},
      {"41 42 0D 43", 3, "C  AB", 1, 0, "CR to the left column, same row"},
  };
  for (const auto& c : cases) {
    PtyOptions options;
    options.cursor_row = 1;
    options.cursor_col = c.cursor_col;
    auto s = start({"bytes", c.hex}, options);
    ASSERT_TRUE(s);
    expect_ending(*s, 0);
    EXPECT_EQ(s->row(1), c.row1) << c.why;
    EXPECT_EQ(s->cursor_row(), 1) << c.why;
    EXPECT_EQ(s->cursor_col(), c.end_col) << c.why;
    EXPECT_EQ(s->bells(), c.bells) << c.why;
  }
}

TEST(ConsolePty, AProgramsBackspaceAfterAWrapStaysInTheLeftColumn) {
  // Only the line editor's echo goes back up across a wrap; a program's own BS keeps the rule.
  PtyOptions options;
  options.cursor_row = 1;
  options.cursor_col = 78;
  // A and B fill columns 78 and 79, and C goes to column 0 of the next row. The first backspace
  // returns to column 0, the other two do nothing, and X replaces C.
  auto s = start({"bytes", "41 42 43 08 08 08 58"}, options);
  ASSERT_TRUE(s);
  expect_ending(*s, 0);
  EXPECT_EQ(s->row(1), std::string(78, ' ') + "AB");
  EXPECT_EQ(s->row(2), "X");
  EXPECT_EQ(s->cursor_row(), 2);
  EXPECT_EQ(s->cursor_col(), 1);
}

TEST(ConsolePty, LineFeedKeepsTheColumn) {
  PtyOptions options;
  options.cursor_row = 0;
  options.cursor_col = 3;
  // A is written at column 3, which leaves the cursor at 4. LF moves down without going back, so B
  // stands at column 4.
  auto s = start({"bytes", "41 0A 42"}, options);
  ASSERT_TRUE(s);
  expect_ending(*s, 0);
  EXPECT_EQ(s->row(0), "   A");
  EXPECT_EQ(s->row(1), "    B");
}

TEST(ConsolePty, A200ByteStatementIsShownWhole) {
  // On 80 columns the 200 bytes take two full rows and 40 columns of a third, which is where the
  // cursor must end.
  auto s = start({"long", "200"});
  ASSERT_TRUE(s);
  expect_ending(*s, 0);
  std::string expected;
  for (int i = 0; i < 200; ++i) expected += static_cast<char>('a' + i % 26);
  EXPECT_EQ(s->row(0), expected.substr(0, 80));
  EXPECT_EQ(s->row(1), expected.substr(80, 80));
  EXPECT_EQ(s->row(2), expected.substr(160));
  EXPECT_EQ(s->cursor_row(), 2);
  EXPECT_EQ(s->cursor_col(), 40);
}

TEST(ConsolePty, EditorKeys) {
  struct Case {
    const char* keys;   // typed at once
    bool erased;        // then wait until the line has been erased (a lone Esc: its timeout)
    const char* later;  // typed after that
    const char* shown;  // the line as the program reports it
    const char* why;
  };
  // Some literals are split after a hex escape, because a digit or a letter from a to f right
  // after it would be read as part of the escape. The shown text is the line in brackets followed
  // by its length.
  const Case cases[] = {
      {"12\x7f"
       "3",
       false, "", "[13] 2", "Backspace (127) erases one"},
      {"12\b3", false, "", "[13] 2", "Ctrl-H erases one"},
      {"1\x13"
       "2",
       false, "", "[2] 1", "Ctrl-S erases one"},
      {"12345\x1b", true, "", "[] 0", "Esc, alone, erases the line after its timeout"},
      {"123\x15", true, "4", "[4] 1", "the line-kill character erases the line"},
      {"12\x01", true, "3", "[3] 1", "Ctrl-A erases the line"},
      {"12345\x1b", true, "\x06", "[12345] 5", "Ctrl-F recalls what was erased"},
      {"12345\x1b", true, "\x04", "[1] 1", "Ctrl-D recalls one"},
      {"\x1b[A\x1b[D\t\x1a\x1c\x1b[3~\x1bOP\x1b[[A\n1", false, "", "[1] 1",
       "arrows, Tab, Ctrl-Z, Ctrl-\\, Delete, F1 and Ctrl-J are ignored"},
      {"\xc3\xa9", false, "", "[\u00e9] 1", "\u00e9 arrives as one key, stored as one byte and shown"},
      {"\xe2\x82\xac"
       "1\xe2\x99\xaa",
       false, "", "[?1?] 3", "a character with no byte here is one \"?\""},
      {"\x1b"
       "a1",
       false, "", "[1] 1", "Alt with a key is an extended key"},
      {"7\x1b\r8", false, "", "[78] 2", "Alt with Enter is an extended key too"},
  };
  for (const auto& c : cases) {
    // Raw mode must be on before the keys are typed, or the terminal itself would act on
    // Backspace, Ctrl-S and Ctrl-U.
    auto s = start_ready({"lines", "1"});
    ASSERT_TRUE(s);
    s->type(c.keys);
    // An empty row alone proves nothing, as it is also empty before the keys are echoed; the
    // erasing sequence must have been seen too. The wait matters for a lone Esc: a key sent before
    // its timeout, even the Enter below, would be taken as Alt with that key.
    if (c.erased) {
      ASSERT_TRUE(s->wait_until(
          [&] {
            return s->output().find("\b \b") != std::string::npos && s->row(0).empty() &&
                   s->cursor_col() == 0;
          },
          kDeadline))
          << c.why << "\n"
          << s->screen();
      s->type(c.later);
    }
    s->type("\r");
    expect_ending(*s, 0);
    // The line is typed on row 0 and Enter moves to row 1, where the program reports it.
    EXPECT_EQ(s->row(1), c.shown) << c.why << "\n" << s->screen();
  }
}

TEST(ConsolePty, ErasingEchoesBackspaceBlankBackspace) {
  auto s = start_ready({"lines", "1"});
  ASSERT_TRUE(s);
  s->type("abc");
  ASSERT_TRUE(s->wait_for_text("abc", kDeadline));
  s->type("\x7f\x7f");
  ASSERT_TRUE(cursor_at(*s, 0, 1)) << s->screen();
  EXPECT_EQ(s->row(0), "a");
  // One group of backspace, blank, backspace for each erased character, with nothing between the
  // two groups.
  EXPECT_NE(s->output().find("\b \b\b \b"), std::string::npos);
  s->type("\r");
  expect_ending(*s, 0);
}

TEST(ConsolePty, RecallFromThePreviousLine) {
  struct Case {
    const char* first;
    const char* second;
    const char* shown;
    const char* why;
  };
  // Recall copies from the same position in the previous line: after "ab" over "12345" it goes on
  // with "345". Two Ctrl-D bring back "1" and ".", and the typed 9 then makes "1.9".
  const Case cases[] = {
      {"", "\x06", "[] 0", "after an empty line there is nothing to recall"},
      {"   ", "\x06", "[   ] 3", "a line of blanks recalls its blanks"},
      {"1.5",
       "\x04\x04"
       "9",
       "[1.9] 3", "Ctrl-D takes one character at a time"},
      {"12345", "ab\x06", "[ab345] 5", "recall continues after what was typed"},
  };
  for (const auto& c : cases) {
    auto s = start_ready({"lines", "2"});
    ASSERT_TRUE(s);
    s->type(std::string(c.first) + "\r");
    // The first line is typed on row 0 and reported on row 1, so the cursor at the start of row 2
    // means the second line is being read. Its report is then on row 3.
    ASSERT_TRUE(cursor_at(*s, 2, 0)) << s->screen();
    s->type(std::string(c.second) + "\r");
    expect_ending(*s, 0);
    EXPECT_EQ(s->row(3), c.shown) << c.why << "\n" << s->screen();
  }
}

TEST(ConsolePty, ALineHoldsAtMost126Characters) {
  auto s = start_ready({"lines", "1"});
  ASSERT_TRUE(s);
  s->type(std::string(127, '7'));
  // 126 echoed over two rows of 80; the 127th neither stored nor echoed.
  ASSERT_TRUE(cursor_at(*s, 1, 46)) << s->screen();
  s->type("\r");
  expect_ending(*s, 0);
  // Enter moves from row 1 to row 2, where the bracket and 79 digits fill the row. The other 47
  // digits and the length wrap to the next one, so the length is looked for in the whole screen.
  EXPECT_EQ(s->row(2), "[" + std::string(80 - 1, '7'));
  EXPECT_NE(s->screen().find("] 126"), std::string::npos) << s->screen();
}

TEST(ConsolePty, ErasingBackPastAWrapGoesToTheEndOfTheRowAbove) {
  PtyOptions options;
  options.cols = 10;
  auto s = start_ready({"lines", "1"}, options);
  ASSERT_TRUE(s);
  s->type("abcdefghijkl");
  ASSERT_TRUE(cursor_at(*s, 1, 2)) << s->screen();
  // Twelve letters leave "kl" on the second row. Four erasures take l and k there, then j and i
  // from the row above, so the cursor has to cross the wrap and stop at column 8.
  s->type("\x7f\x7f\x7f\x7f");
  ASSERT_TRUE(cursor_at(*s, 0, 8)) << s->screen();
  EXPECT_EQ(s->row(0), "abcdefgh") << "the erased characters are gone from the row above";
  EXPECT_EQ(s->row(1), "");
  EXPECT_NE(s->output().find("\x1b[A\x1b[9C"), std::string::npos) << "one row up, to column 9";
  s->type("\r");
  expect_ending(*s, 0);
  EXPECT_EQ(s->row(1), "[abcdefgh]");
}

TEST(ConsolePty, NumberReadWithBlanksAroundIt) {
  auto s = start({"number"});
  ASSERT_TRUE(s);
  ASSERT_TRUE(cursor_at(*s, 0, 2)) << s->screen();
  // An empty line, a line of blanks, then the number: reading a number passes over line ends and
  // leading blanks. Each Enter takes a row, so the value is shown on row 3. The blanks after the
  // number are dropped with the rest of its line.
  s->type("\r   \r  -12.5  \r");
  expect_ending(*s, 0);
  EXPECT_EQ(s->row(0), "?");
  EXPECT_EQ(s->row(3), "value=-1.2500000000E+01");
}

TEST(ConsolePty, TextThatIsNotANumberIsRunTimeError106) {
  auto s = start({"number"});
  ASSERT_TRUE(s);
  s->type("3.5abc\r");
  // The run-time error number is also the exit code. A number followed directly by letters is
  // refused as a whole; 3.5 is not taken from its front.
  expect_ending(*s, 106);
  EXPECT_TRUE(s->wait_for_text("Runtime error 106 at 0000:0090.", kDeadline)) << s->screen();
}

TEST(ConsolePty, KeysTypedAheadAreKept) {
  // Typed before the program starts: the terminal's cooked mode turned Enter into LF.
  PtyOptions options;
  options.typed_ahead = "2.5\r";
  // Started without waiting for raw mode: the program needs no further key and may be finished
  // before a change of the settings is seen.
  auto s = start({"number"}, options);
  ASSERT_TRUE(s);
  expect_ending(*s, 0);
  EXPECT_TRUE(s->wait_for_text("value= 2.5000000000E+00", kDeadline)) << s->screen();
}

TEST(ConsolePty, KeysTypedWhileTheCursorQueryWaitsAreKept) {
  // Raw mode is on and the query unanswered: these keys arrive inside its 200 ms.
  PtyOptions options;
  options.answer_cursor_query = false;
  auto s = start_ready({"number"}, options);
  ASSERT_TRUE(s);
  // The Up arrow starts with ESC and "[", just as the cursor answer does. It must be neither taken
  // for the answer nor left in the number, while the 6 and Enter after it must be kept.
  s->type("\x1b[A6\r");
  expect_ending(*s, 0);
  EXPECT_TRUE(s->wait_for_text("value= 6.0000000000E+00", kDeadline)) << s->screen();
}

TEST(ConsolePty, WithoutACursorAnswerOutputStartsOnTheBottomRow) {
  PtyOptions options;
  options.answer_cursor_query = false;
  options.rows = 10;
  options.cursor_row = 9;
  auto s = start({"statement", "bottom"}, options);
  ASSERT_TRUE(s);
  expect_ending(*s, 0);
  // The text is written on the bottom row, 9, and its line end scrolls it up to row 8.
  EXPECT_EQ(s->row(8), "bottom");
}

TEST(ConsolePty, BreakDuringAKeyWait) {
  PtyOptions options;
  options.cursor_row = 3;
  auto s = start_ready({"number"}, options);
  ASSERT_TRUE(s);
  s->type("12");
  ASSERT_TRUE(s->wait_for_text("? 12", kDeadline)) << s->screen();
  s->type("\x03");
  expect_ending(*s, 255);
  // The break is shown as ^C right after the typed text and followed by a line end, so the next
  // program's output starts on a row of its own.
  EXPECT_EQ(s->row(3), "? 12^C");
  EXPECT_EQ(s->cursor_row(), 4);
  EXPECT_EQ(s->cursor_col(), 0);
  // A break has no error location, so it ends with code 255 and without a report line.
  EXPECT_EQ(s->output().find("Runtime error"), std::string::npos);
}

TEST(ConsolePty, BreakFromElsewhereWhileNoKeyIsRead) {
  auto s = start({"wait-break"});
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->wait_for_text("ready", kDeadline)) << s->screen();
  // The driver is not reading a key here, so the signal just leaves a break pending. The next
  // write is still shown and the break is acted on after it, which puts "after" above the ^C.
  s->send_signal(SIGINT);
  expect_ending(*s, 255);
  EXPECT_EQ(s->row(1), "after");
  EXPECT_EQ(s->row(2), "^C");
  EXPECT_EQ(s->cursor_row(), 3);
}

TEST(ConsolePty, KeysTypedBeforeTheBreakNeverReachTheNextProgram) {
  struct Case {
    bool with_break;
    const char* left;
    const char* why;
  };
  const Case cases[] = {
      {true, "left=0", "the break discards the keys waiting"},
      {false, "left=3", "without a break they stay for the shell (control case)"},
  };
  for (const auto& c : cases) {
    // Run as a job because the parent process outlives it and counts what is still queued on the
    // terminal. wait-break takes no argument and ignores the "1".
    auto s = start({"job", c.with_break ? "wait-break" : "lines", "1"});
    ASSERT_TRUE(s);
    ASSERT_TRUE(c.with_break ? s->wait_for_text("ready", kDeadline) : wait_ready(*s)) << s->screen();
    if (c.with_break) {
      s->type("abc");
      // The driver shows "queued" once three keys are waiting. Without this wait the signal could
      // overtake the keys, and a count of 0 would not show that they were discarded.
      ASSERT_TRUE(s->wait_for_text("queued", kDeadline)) << s->screen();
      // The signal goes to the parent process, which passes it on to the job.
      s->send_signal(SIGINT);
      EXPECT_EQ(s->wait_exit(kDeadline), 255);
    } else {
      // "9" and Enter complete the one line asked for, so exactly the 3 characters after them stay
      // unread.
      s->type("9\rabc");
      EXPECT_EQ(s->wait_exit(kDeadline), 0);
    }
    EXPECT_TRUE(s->wait_for_text(c.left, kDeadline)) << c.why << "\n" << s->screen();
  }
}

TEST(ConsolePty, QuitAndSuspendKeysAreOrdinaryKeys) {
  auto s = start_ready({"lines", "1"});
  ASSERT_TRUE(s);
  // In the terminal's cooked mode these two keys would quit or suspend the program. Here they have
  // to arrive as keys, which the editor ignores, so the line is just "5".
  s->type(
      "\x1c\x1a"
      "5\r");
  expect_ending(*s, 0);
  EXPECT_EQ(s->row(1), "[5] 1");
}

TEST(ConsolePty, SettingsAreRestoredAfterATerminatingSignal) {
  auto s = start({"number"});
  ASSERT_TRUE(s);
  // Once the prompt is shown, raw mode is on, so there are changed settings to put back when the
  // signal arrives.
  ASSERT_TRUE(cursor_at(*s, 0, 2)) << s->screen();
  s->send_signal(SIGTERM);
  // 128 plus the signal number could also come from an ordinary exit. The next check tells them
  // apart: the process must really die of the signal after restoring the terminal.
  EXPECT_EQ(s->wait_exit(kDeadline), 128 + SIGTERM);
  EXPECT_TRUE(s->exited_by_signal());
  EXPECT_EQ(s->terminal_settings(), s->terminal_settings_before());
}

TEST(ConsolePty, SuspendPutsTheSettingsBackAndContinueRestoresRawMode) {
  // As a job of its own process group under a minimal shell: SIGUSR1 to the shell stops the
  // job with SIGTSTP, SIGUSR2 continues it.
  auto s = start_ready({"job", "lines", "1"});
  ASSERT_TRUE(s);
  s->type("4");
  ASSERT_TRUE(s->wait_for_text("4", kDeadline));
  // Taken after the echo of "4", so these are the settings of a program that is reading keys; they
  // must come back exactly after the continue.
  const std::string raw = s->terminal_settings();
  s->send_signal(SIGUSR1);
  ASSERT_TRUE(
      s->wait_until([&] { return s->terminal_settings() == s->terminal_settings_before(); }, kDeadline));
  s->send_signal(SIGUSR2);
  // The rest is typed only when raw mode is back, or the terminal would turn Enter into LF and
  // echo the key itself. The result "42" shows that the "4" typed before the stop was kept.
  ASSERT_TRUE(s->wait_until([&] { return s->terminal_settings() == raw; }, kDeadline));
  s->type("2\r");
  expect_ending(*s, 0);
  EXPECT_EQ(s->row(1), "[42] 2");
}

TEST(ConsolePty, SuspendThatCannotStopLeavesRawModeOn) {
  // The session leader's group is orphaned: the kernel discards the stop, no SIGCONT comes.
  auto s = start_ready({"lines", "1"});
  ASSERT_TRUE(s);
  const std::string raw = s->terminal_settings();
  s->send_signal(SIGTSTP);
  // No continue signal will arrive to turn raw mode on again, so the program has to keep it by
  // itself. The echo of the 7 shows that it still reads keys.
  s->type("7");
  ASSERT_TRUE(s->wait_for_text("7", kDeadline));
  EXPECT_EQ(s->terminal_settings(), raw);
  s->type("\r");
  expect_ending(*s, 0);
  EXPECT_EQ(s->row(1), "[7] 1");
}

TEST(ConsoleStream, WithoutATerminalTheStandardStreamsAreTheConsole) {
  struct Case {
    const char* input;
    int code;
    const char* out;
    const char* why;
  };
  const Case cases[] = {
      {"1.5\n", 0, "? 1.5\nvalue= 1.5000000000E+00\n",
       "a line to each LF; the echo is the transcript, lines end with LF alone"},
      {"1.5", 0, "? 1.5\nvalue= 1.5000000000E+00\n", "the end of input ends a begun line"},
      {"\n  \n-2\n", 0, "? \n  \n-2\nvalue=-2.0000000000E+00\n", "blank lines are skipped"},
      {"", 100, "? \nRuntime error 100 at 0000:0090.\n",
       "no input at all is an error, not zero; the end of the input ends the prompt's line"},
      {"\n\n", 100, "? \n\nRuntime error 100 at 0000:0090.\n", "input of blank lines only"},
      {"x1\n", 106, "? x1\nRuntime error 106 at 0000:0090.\n", "not a number"},
  };
  for (const auto& c : cases) {
    // The whole output is compared, so a stray CR, a missing line end or an echo in the wrong
    // place fails the case. The blank after "value=" is the sign's place in the 17 columns.
    const auto r = test_support::run_without_terminal({kDriver, "number"}, c.input);
    EXPECT_EQ(r.exit_code, c.code) << c.why;
    EXPECT_EQ(r.out, c.out) << c.why;
  }
}

TEST(ConsoleStream, OutputBytesGoOutUnchanged) {
  // Unlike on a terminal, nothing is translated: 82 stays that byte instead of becoming an
  // accented letter, and ESC goes out raw.
  const auto r = test_support::run_without_terminal({kDriver, "bytes", "41 09 1B 82 08 0A"}, "");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "A\t\x1b\x82\b\n");
}

}  // namespace

namespace {

// Keys read with the cursor answer and not used go back to the terminal's input at the end;
// where the kernel refuses TIOCSTI (faked here through the host's system-call table, since
// this machine allows it) they are lost, and the ending is otherwise the same.
TEST(ConsolePty, UnusedKeysAreHandedBackUnlessTheSystemRefuses) {
  struct Case {
    bool refused;
    const char* left;
  } const cases[] = {{false, "NEXT\n"}, {true, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused ? "TIOCSTI refused" : "TIOCSTI allowed");
    PtyOptions options;
    // The program asks for one line and uses "1" and its Enter. The terminal was still in cooked
    // mode when these keys were typed, so the Enter after NEXT is found as LF in the expected
    // rest.
    options.typed_ahead = "1\rNEXT\r";
    options.keep_input_queue = true;
    std::vector<std::string> args = {"lines", "1"};
    if (c.refused) args.insert(args.begin(), "refuse-push");
    auto s = start(args, options);
    ASSERT_TRUE(s);
    expect_ending(*s, 0);
    EXPECT_TRUE(s->wait_for_text("[1] 1", kDeadline)) << s->screen();
    // Looked at after the exit, since the keys are handed back during termination. In the refused
    // case the exit code and settings checked above are the same and just the keys are gone.
    EXPECT_EQ(s->input_left(), c.left);
  }
}

}  // namespace
