// SPDX-License-Identifier: MIT
// real48write as a user runs it: in a terminal, in a fresh directory.
#include "tests/e2e/e2e_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

namespace e2e {
namespace {

const std::string kWriter = REAL48WRITE;
const std::string kPrompt = "Enter a real value: ";

// Starts the writer and waits until it asks for the value.
std::unique_ptr<PtySession> start_writer(const TempDir& dir, PtyOptions options = {}) {
  auto s = start_in(kWriter, dir, options);
  if (s) {
    EXPECT_TRUE(s->wait_for_text(kPrompt, kDeadline)) << s->screen();
  }
  return s;
}

TEST(Writer, StoresTheTypedValueAndShowsIt) {
  struct Case {
    const char* keys;
    std::vector<std::string> rows;
    const char* record;
    const char* why;
  };
  const Case cases[] = {
      {"1.5\r",
       {"Enter a real value: 1.5", "Wrote  1.5000000000E+00 to Real48.in."},
       "81 00 00 00 00 40",
       "the main path"},
      {"  -12.5  \r",
       {"Enter a real value:   -12.5", "Wrote -1.2500000000E+01 to Real48.in."},
       "84 00 00 00 00 C8",
       "blanks around the number are skipped"},
      {"3.5 abc\r",
       {"Enter a real value: 3.5 abc", "Wrote  3.5000000000E+00 to Real48.in."},
       "82 00 00 00 00 60",
       "text after a blank is thrown away"},
      {"\r   \r2\r",
       {"Enter a real value:", "", "2", "Wrote  2.0000000000E+00 to Real48.in."},
       "82 00 00 00 00 00",
       "empty and blank lines are read on, with no new prompt"},
      {"12\x7f"
       "5\r",
       {"Enter a real value: 15", "Wrote  1.5000000000E+01 to Real48.in."},
       "84 00 00 00 00 70",
       "Backspace (127) erases before the line is taken"},
      {"0.1\r",
       {"Enter a real value: 0.1", "Wrote  1.0000000000E-01 to Real48.in."},
       "7D CD CC CC CC 4C",
       "a value with no exact form shows the stored value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    auto s = start_writer(dir);
    ASSERT_TRUE(s);
    expect_cursor(*s, 0, 20);
    s->type(c.keys);
    expect_exit(*s, 0);
    expect_screen(*s, c.rows);
    expect_cursor(*s, static_cast<int>(c.rows.size()), 0);
    EXPECT_EQ(file_hex(dir, "Real48.in"), c.record);
    EXPECT_EQ(files_in(dir), std::set<std::string>{"Real48.in"});
  }
}

TEST(Writer, OutputStartsAtTheCursorAndKeepsTheScreen) {
  TempDir dir;
  PtyOptions options;
  options.screen_rows = {"$ earlier output", "$ cd work"};
  options.cursor_row = 2;
  options.cursor_col = 4;
  auto s = start_writer(dir, options);
  ASSERT_TRUE(s);
  expect_cursor(*s, 2, 24);
  s->type("1.5\r");
  expect_exit(*s, 0);
  expect_screen(*s, {"$ earlier output", "$ cd work", "    Enter a real value: 1.5",
                     "Wrote  1.5000000000E+00 to Real48.in."});
  expect_cursor(*s, 4, 0);
}

TEST(Writer, ScrollsFromTheBottomRow) {
  TempDir dir;
  PtyOptions options;
  options.screen_rows.assign(25, "");
  options.screen_rows[0] = "top row, scrolled away";
  options.screen_rows[2] = "third row";
  options.screen_rows[24] = "bottom row";
  options.cursor_row = 24;
  options.cursor_col = 14;
  auto s = start_writer(dir, options);
  ASSERT_TRUE(s);
  s->type("1.5\r");
  expect_exit(*s, 0);
  // Two line ends on the bottom row: everything moved up two rows.
  EXPECT_EQ(s->row(0), "third row") << s->screen();
  EXPECT_EQ(s->row(22), "bottom row    Enter a real value: 1.5");
  EXPECT_EQ(s->row(23), "Wrote  1.5000000000E+00 to Real48.in.");
  EXPECT_EQ(s->row(24), "");
  expect_cursor(*s, 24, 0);
  EXPECT_EQ(file_hex(dir, "Real48.in"), "81 00 00 00 00 40");
}

TEST(Writer, TerminalThatNeverAnswersTheCursorQuery) {
  // The console then takes column 0 of the bottom row, where this terminal's cursor is.
  TempDir dir;
  PtyOptions options;
  options.answer_cursor_query = false;
  options.cursor_row = 24;
  auto s = start_writer(dir, options);
  ASSERT_TRUE(s);
  s->type("1.5\r");
  expect_exit(*s, 0);
  EXPECT_EQ(s->row(22), "Enter a real value: 1.5") << s->screen();
  EXPECT_EQ(s->row(23), "Wrote  1.5000000000E+00 to Real48.in.");
  EXPECT_EQ(file_hex(dir, "Real48.in"), "81 00 00 00 00 40");
}

TEST(Writer, KeysTypedBeforeTheStartAreRead) {
  // The terminal echoes them while the shell would still run; the LF that the line
  // discipline made of the Enter ends the line for the program.
  TempDir dir;
  PtyOptions options;
  options.typed_ahead = "1.5\r";
  auto s = start_in(kWriter, dir, options);
  ASSERT_TRUE(s);
  expect_exit(*s, 0);
  expect_screen(*s, {"1.5", "Enter a real value: 1.5", "Wrote  1.5000000000E+00 to Real48.in."});
  EXPECT_EQ(file_hex(dir, "Real48.in"), "81 00 00 00 00 40");
}

TEST(Writer, ExistingFileIsCutToOneRecord) {
  TempDir dir;
  ASSERT_TRUE(test_support::write_file(dir.file("Real48.in"), std::string(100, 'x')));
  auto s = start_writer(dir);
  ASSERT_TRUE(s);
  s->type("-2.5\r");
  expect_exit(*s, 0);
  expect_screen(*s, {"Enter a real value: -2.5", "Wrote -2.5000000000E+00 to Real48.in."});
  EXPECT_EQ(file_hex(dir, "Real48.in"), "82 00 00 00 00 A0");
  EXPECT_EQ(files_in(dir), std::set<std::string>{"Real48.in"});
}

TEST(Writer, AnArgumentStopsTheRunAndTouchesNothing) {
  // The program takes no file name: a name given would be overwritten in its place, so the
  // run stops with 64 before the terminal is set or asked anything.
  TempDir dir;
  ASSERT_TRUE(test_support::write_file(dir.file("Real48.in"), "old"));
  PtyOptions options;
  options.cwd = dir.path();
  auto s = PtySession::start({kWriter, "Real48.out"}, options);
  ASSERT_TRUE(s);
  expect_exit(*s, 64);
  expect_screen(*s, {"real48write: unexpected argument 'Real48.out' (try 'real48write --help')"});
  EXPECT_EQ(s->output().find("\x1b"), std::string::npos) << "no query, no sequence";
  EXPECT_EQ(test_support::read_file(dir.file("Real48.in")), "old");
}

TEST(Writer, InvalidOrOutOfRangeInputIsRunTimeError106) {
  struct Case {
    const char* text;
    bool old_file;
    const char* why;
  };
  const Case cases[] = {
      {"abc", false, "not a number"},
      {"3.5x", true, "bytes left over after the number"},
      {"1..5", false, "a second point"},
      {"1e39", true, "decimal exponent above 38"},
      {"2e38", false, "overflow of the scaled result"},
      {"39999999999999999999999999999999999999999", true, "the digits overflow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    if (c.old_file) {
      ASSERT_TRUE(test_support::write_file(dir.file("Real48.in"), "old content"));
    }
    auto s = start_writer(dir);
    ASSERT_TRUE(s);
    s->type(std::string(c.text) + "\r");
    expect_exit(*s, 106);
    // The report stands on the line below the program's last output.
    expect_screen(*s, {kPrompt + c.text, "Runtime error 106 at 0000:0090."});
    expect_cursor(*s, 2, 0);
    if (c.old_file) {
      EXPECT_EQ(test_support::read_file(dir.file("Real48.in")), "old content");
    } else {
      EXPECT_TRUE(files_in(dir).empty());
    }
  }
}

TEST(Writer, ReportFollowsARedirectedStandardOutput) {
  expect_report_follows_standard_output(kWriter, kPrompt, "x\r", 106, {"Enter a real value: x"},
                                        "Runtime error 106 at 0000:0090.");
}

// The create fails: the message, exit code 0, and whatever was there stays as it was.
void expect_create_failure(PtySession& s) {
  s.type("1.5\r");
  expect_exit(s, 0);
  expect_screen(s, {"Enter a real value: 1.5", "Error while creating the file: Real48.in"});
  expect_cursor(s, 2, 0);
}

TEST(Writer, CreateFailsOnADirectoryInItsPlace) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("Real48.in").c_str(), 0755), 0);
  auto s = start_writer(dir);
  ASSERT_TRUE(s);
  expect_create_failure(*s);
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("Real48.in")));
}

TEST(Writer, CreateFailsWhereThePathCannotBeFound) {
  TempDir dir;
  ASSERT_EQ(symlink("missing/Real48.in", dir.file("Real48.in").c_str()), 0);
  auto s = start_writer(dir);
  ASSERT_TRUE(s);
  expect_create_failure(*s);
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

TEST(Writer, CreateFailsInARemovedWorkingDirectory) {
  TempDir dir;
  const std::string work = dir.file("work");
  ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
  PtyOptions options;
  options.cwd = work;
  auto s = PtySession::start({kWriter}, options);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->wait_for_text(kPrompt, kDeadline)) << s->screen();
  ASSERT_EQ(rmdir(work.c_str()), 0);
  expect_create_failure(*s);
  EXPECT_TRUE(files_in(dir).empty());
}

TEST(Writer, CreateFailsOnAReadOnlyFileOrDirectory) {
  // Read-only is the file's mode, for root too; a read-only directory stops only an ordinary
  // user (root may write in it).
  const auto unprivileged = test_support::unprivileged_uid();
  struct Case {
    bool existing_file;
    bool as_unprivileged;
    const char* why;
  };
  const Case cases[] = {
      {true, false, "a read-only Real48.in is there, the test's own user (root here)"},
      {true, true, "a read-only Real48.in is there, an ordinary user"},
      {false, true, "the directory cannot take a new file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    if (c.as_unprivileged && !unprivileged && geteuid() == 0) continue;  // nobody at hand
    TempDir dir;
    if (c.existing_file) {
      ASSERT_TRUE(test_support::write_file(dir.file("Real48.in"), "old"));
      ASSERT_EQ(chmod(dir.file("Real48.in").c_str(), 0444), 0);
    }
    // Owned by the test's user: the program's user may enter but not write.
    ASSERT_EQ(chmod(dir.path().c_str(), c.as_unprivileged ? 0555 : 0755), 0);
    PtyOptions options;
    if (c.as_unprivileged) options.uid = unprivileged;
    auto s = start_writer(dir, options);
    ASSERT_TRUE(s);
    expect_create_failure(*s);
    if (c.existing_file) {
      EXPECT_EQ(test_support::read_file(dir.file("Real48.in")), "old");
    } else {
      EXPECT_TRUE(files_in(dir).empty());
    }
  }
}

TEST(Writer, FullDiskIsRunTimeError101) {
  TempDir dir;
  ASSERT_EQ(symlink("/dev/full", dir.file("Real48.in").c_str()), 0);
  auto s = start_writer(dir);
  ASSERT_TRUE(s);
  s->type("1.5\r");
  expect_exit(*s, 101);
  expect_screen(*s, {"Enter a real value: 1.5", "Runtime error 101 at 0000:00F8."});
  expect_cursor(*s, 2, 0);
}

TEST(Writer, BreakDuringInputEndsWith255) {
  struct Case {
    const char* before;
    bool old_file;
    const char* why;
  };
  const Case cases[] = {
      {"", false, "at once"},
      {"12", true, "with a line typed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    if (c.old_file) {
      ASSERT_TRUE(test_support::write_file(dir.file("Real48.in"), "old"));
    }
    auto s = start_writer(dir);
    ASSERT_TRUE(s);
    s->type(c.before);
    ASSERT_TRUE(s->wait_for_cursor(0, 20 + static_cast<int>(strlen(c.before)), kDeadline)) << s->screen();
    s->type("\x03");
    expect_exit(*s, 255);
    // "^C" right after what was typed, then a line end; no report.
    expect_screen(*s, {kPrompt + c.before + "^C"});
    expect_cursor(*s, 1, 0);
    if (c.old_file) {
      EXPECT_EQ(test_support::read_file(dir.file("Real48.in")), "old");
    } else {
      EXPECT_TRUE(files_in(dir).empty());
    }
  }
}

TEST(Writer, TerminatingSignalRestoresTheTerminalAndEndsByThatSignal) {
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    auto s = start_writer(dir);
    ASSERT_TRUE(s);
    s->type("1.5");
    ASSERT_TRUE(s->wait_for_cursor(0, 23, kDeadline)) << s->screen();
    s->send_signal(sig);
    EXPECT_EQ(s->wait_exit(kDeadline), 128 + sig) << s->screen();
    EXPECT_EQ(s->term_signal(), sig);
    EXPECT_EQ(s->terminal_settings(), s->terminal_settings_before());
    EXPECT_TRUE(files_in(dir).empty());
  }
}

// A terminal that never answers the cursor query: at the end the writer waits for the late
// answer until one second after the query. A signal sent in that wait ends the run at once by
// that signal, the terminal's settings back first; Ctrl-C there ends it as a break.
TEST(Writer, ASignalInTheFinalWaitForALateAnswerEndsTheRunAtOnce) {
  for (const FinalWaitEnding& ending : kFinalWaitEndings) {
    SCOPED_TRACE(ending.why);
    TempDir dir;
    PtyOptions options;
    options.answer_cursor_query = false;
    auto s = start_writer(dir, options);
    ASSERT_TRUE(s);
    s->type("1.5\r");
    ASSERT_TRUE(s->wait_for_text("Wrote  1.5000000000E+00 to Real48.in.", kDeadline)) << s->screen();
    expect_final_wait_ending(*s, ending, 2);
    EXPECT_EQ(file_hex(dir, "Real48.in"), "81 00 00 00 00 40") << "stored before the wait";
  }
}

}  // namespace
}  // namespace e2e
