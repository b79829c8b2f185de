// SPDX-License-Identifier: MIT
// What real48write shows of the line being typed, against what it then stores: erasing back
// across the wrap (on any width, after a resize, and on a terminal without escape sequences),
// and the keys of a slow link, whose bytes arrive apart.
#include <csignal>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

using namespace e2e;
using namespace std::chrono_literals;

const std::string kWriter = REAL48WRITE;
const std::string kPrompt = "Enter a real value: ";

// 65 digits whose every beginning is a number in range: 30 zeros, then 35 digits.
const std::string kDigits = std::string(30, '0') + "12345678901234567890123456789012345";

// The prompt and the line as a terminal of `columns` shows them from its row 0: the immediate
// wrap after the right-most column, no row beyond the text.
std::vector<std::string> rows_of(const std::string& line, int columns) {
  const std::string text = kPrompt + line;
  std::vector<std::string> rows;
  for (std::size_t at = 0; at <= text.size(); at += static_cast<std::size_t>(columns)) {
    rows.push_back(text.substr(at, static_cast<std::size_t>(columns)));
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// What the writer stores for `line` typed as it is: the same program, the line given as data
// without a terminal (no editing key, no echo rule involved).
std::string record_for(const std::string& line) {
  TempDir dir;
  test_support::StreamOptions options;
  options.cwd = dir.path();
  const auto r = test_support::run_without_terminal({kWriter}, line + "\n", options);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  return file_hex(dir, "Real48.in");
}

// Enter ends the run, which stores what typing `line` as it is stores.
void expect_stored(PtySession& s, const TempDir& dir, const std::string& line) {
  s.type("\r");
  expect_exit(s, 0);
  EXPECT_EQ(file_hex(dir, "Real48.in"), record_for(line));
}

std::unique_ptr<PtySession> start_writer(const TempDir& dir, PtyOptions options = {}) {
  auto s = start_in(kWriter, dir, options);
  if (s) {
    EXPECT_TRUE(s->wait_for_text(kPrompt, kDeadline)) << s->screen();
  }
  return s;
}

// The cursor where the next character of `line` goes after the prompt.
bool cursor_after(PtySession& s, const std::string& line, int columns) {
  const int at = static_cast<int>(kPrompt.size() + line.size());
  return s.wait_for_cursor(at / columns, at % columns, kDeadline);
}

// --- erasing across the wrap --------------------------------------------------------------------

TEST(EraseAcrossTheWrap, TheScreenShowsTheLineThatIsStored) {
  struct Case {
    int columns;
    int backspaces;
    const char* why;
  } const cases[] = {
      {80, 8, "80 columns: five on the wrapped row, then three at the end of the row above"},
      {30, 8, "30 columns: the last row alone"},
      {30, 30, "30 columns: back across one wrap"},
      {30, 56, "30 columns: back across both wraps onto the prompt's row"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    PtyOptions options;
    options.cols = c.columns;
    auto s = start_writer(dir, options);
    ASSERT_TRUE(s);
    s->type(kDigits);
    ASSERT_TRUE(cursor_after(*s, kDigits, c.columns)) << s->screen();
    s->type(std::string(static_cast<std::size_t>(c.backspaces), '\x7f'));
    const std::string left = kDigits.substr(0, kDigits.size() - static_cast<std::size_t>(c.backspaces));
    ASSERT_TRUE(cursor_after(*s, left, c.columns)) << s->screen();
    expect_screen(*s, rows_of(left, c.columns));
    expect_stored(*s, dir, left);
  }
}

TEST(EraseAcrossTheWrap, TypingOnAfterwardsContinuesTheLine) {
  // Up at the end of the row above, the next key takes the erased cell and wraps again.
  TempDir dir;
  auto s = start_writer(dir);
  ASSERT_TRUE(s);
  s->type(kDigits.substr(0, 61));
  ASSERT_TRUE(s->wait_for_cursor(1, 1, kDeadline)) << s->screen();
  s->type("\x7f\x7f");
  ASSERT_TRUE(s->wait_for_cursor(0, 79, kDeadline)) << s->screen();
  s->type("98");
  const std::string line = kDigits.substr(0, 59) + "98";
  ASSERT_TRUE(cursor_after(*s, line, 80)) << s->screen();
  expect_screen(*s, rows_of(line, 80));
  expect_stored(*s, dir, line);
}

TEST(EraseAcrossTheWrap, EscErasesEveryRowOfTheLine) {
  TempDir dir;
  PtyOptions options;
  options.cols = 30;
  auto s = start_writer(dir, options);
  ASSERT_TRUE(s);
  s->type(kDigits);
  ASSERT_TRUE(cursor_after(*s, kDigits, 30)) << s->screen();
  s->type("\x1b");
  ASSERT_TRUE(s->wait_for_cursor(0, 20, kDeadline)) << s->screen();
  expect_screen(*s, {"Enter a real value:"});
  s->type("7");
  expect_stored(*s, dir, "7");
}

TEST(EraseAcrossTheWrap, AfterAResizeTheRowAboveEndsWhereTheLineWrapped) {
  // Typed on 80 columns, the window then made wider: the wrapped row's characters stay where
  // they were, and the erase goes back to column 79, not to the new right-most column. Zeros
  // first, so that the longer line typed afterwards is still a number in range.
  const std::string typed = std::string(60, '0') + "12345";
  TempDir dir;
  auto s = start_writer(dir);
  ASSERT_TRUE(s);
  s->type(typed);
  ASSERT_TRUE(cursor_after(*s, typed, 80)) << s->screen();
  const std::size_t asked = s->output().size();
  s->resize(25, 100);
  ASSERT_TRUE(
      s->wait_until([&] { return s->output().find("\x1b[6n", asked) != std::string::npos; }, kDeadline))
      << "not asked again";
  s->type(std::string(8, '\x7f'));
  const std::string left = typed.substr(0, 57);
  ASSERT_TRUE(cursor_after(*s, left, 80)) << s->screen();
  expect_screen(*s, rows_of(left, 80));
  // From here on the line wraps at the new width, and erasing goes back to column 99.
  s->type(std::string(30, '5'));
  ASSERT_TRUE(s->wait_for_cursor(1, 7, kDeadline)) << s->screen();
  expect_screen(*s, {kPrompt + left + std::string(23, '5'), std::string(7, '5')});
  s->type(std::string(8, '\x7f'));
  ASSERT_TRUE(s->wait_for_cursor(0, 99, kDeadline)) << s->screen();
  const std::string line = left + std::string(22, '5');
  expect_screen(*s, {kPrompt + line});
  expect_stored(*s, dir, line);
}

TEST(EraseAcrossTheWrap, ADumbTerminalKeepsTheErasedCharactersInView) {
  // No escape sequence may be sent: the erase stops in the left column, and the characters
  // erased on the row above stay visible though the line no longer holds them.
  TempDir dir;
  PtyOptions options;
  options.env = {"TERM=dumb", "PATH=/usr/bin:/bin"};
  options.cursor_row = 24;
  auto s = start_in(kWriter, dir, options);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->wait_for_text(kPrompt, kDeadline)) << s->screen();
  s->type(kDigits);
  ASSERT_TRUE(s->wait_for_cursor(24, 5, kDeadline)) << s->screen();
  s->type(std::string(8, '\x7f'));
  ASSERT_TRUE(s->wait_until([&] { return s->row(24).empty(); }, kDeadline)) << s->screen();
  EXPECT_EQ(s->row(23), kPrompt + kDigits.substr(0, 60));
  expect_cursor(*s, 24, 0);
  expect_stored(*s, dir, kDigits.substr(0, 57));
  EXPECT_EQ(s->output().find('\x1b'), std::string::npos) << "an escape sequence was sent";
}

// --- keys whose bytes arrive apart ---------------------------------------------------------------

// The pieces typed one after the other, `gap` apart (the pty driver pumping the screen meanwhile).
void type_apart(PtySession& s, const std::vector<std::string>& pieces, std::chrono::milliseconds gap) {
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) s.wait_until([] { return false; }, gap);
    s.type(pieces[i]);
  }
}

TEST(SlowLink, NoByteOfAnEscapeSequenceBecomesText) {
  struct Case {
    std::vector<std::string> pieces;
    int gap_ms;
    const char* line;  // what the keys type
    const char* why;
  } const cases[] = {
      {{"1\x1b[", "E5\r"}, 80, "15", "keypad 5 with NumLock off stays an ignored key, not 1E5"},
      {{"3.5\x1b[", "D\r"}, 60, "3.5", "an arrow's final byte comes late"},
      {{"2\x1b[1", ";", "5C\r"}, 80, "2", "parameters of Ctrl-Right one by one"},
      {{"4\x1bO", "P\r"}, 80, "4", "F1 as SS3"},
      {{"\x1b[20", "0~1.5\x1b[201", "~\r"}, 80, "1.5", "bracketed-paste markers cut in two"},
      {{"12\x1b", "3\r"}, 80, "3", "a lone Esc is still the erase-line key after its short wait"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    auto s = start_writer(dir);
    ASSERT_TRUE(s);
    type_apart(*s, c.pieces, std::chrono::milliseconds(c.gap_ms));
    expect_exit(*s, 0);
    EXPECT_EQ(s->row(0), kPrompt + c.line);
    EXPECT_EQ(file_hex(dir, "Real48.in"), record_for(c.line));
  }
}

TEST(SlowLink, ABreakOrAHangupStillEndsTheWaitForTheRest) {
  // nohup keeps the hangup from ending the run by its signal: the line is dropped (100).
  struct Case {
    bool hang_up;
    int code;
    const char* why;
  } const cases[] = {{false, 255, "Ctrl-C"}, {true, 100, "the terminal goes away"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    PtyOptions options;
    if (c.hang_up) options.ignored_signals = {SIGHUP};
    auto s = start_writer(dir, options);
    ASSERT_TRUE(s);
    s->type("12\x1b[");
    ASSERT_TRUE(s->wait_for_text(kPrompt + "12", kDeadline)) << s->screen();
    s->wait_until([] { return false; }, 80ms);
    if (c.hang_up) {
      s->hang_up();
    } else {
      s->type("\x03");
    }
    EXPECT_EQ(s->wait_exit(kDeadline), c.code) << s->screen();
    EXPECT_FALSE(s->exited_by_signal());
    EXPECT_EQ(file_hex(dir, "Real48.in"), "(missing)");
  }
}

}  // namespace
