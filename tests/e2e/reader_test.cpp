// SPDX-License-Identifier: MIT
// real48read as a user runs it: in a terminal, in a fresh directory.
#include "tests/e2e/e2e_support.h"

#include <sys/stat.h>
#include <unistd.h>

namespace e2e {
namespace {

const std::string kReader = REAL48READ;
const std::string kOpening = "Opening Real48.out for read.";
const std::string kUnable = "Unable to open Real48.out for read!";

std::unique_ptr<PtySession> run_reader(const TempDir& dir, PtyOptions options = {}) {
  return start_in(kReader, dir, options);
}

TEST(Reader, ShowsTheFirstRecord) {
  struct Case {
    const char* record;
    const char* text;
    const char* why;
  };
  const Case cases[] = {
      {"7D CD CC CC CC 4C", " 1.0000000000E-01", "the main path"},
      {"81 00 00 00 00 00 FF FF FF FF FF 7F", " 1.0000000000E+00",
       "bytes after the first record are never read"},
      {"00 00 00 00 00 80", "-0.0000000000E+00", "a pattern no conversion makes is shown as it stands"},
      {"FF FF FF FF FF 7F", " 1.7014118346E+38", "the largest value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    ASSERT_TRUE(test_support::write_file(dir.file("Real48.out"), bytes_from_hex(c.record)));
    auto s = run_reader(dir);
    ASSERT_TRUE(s);
    expect_exit(*s, 0);
    expect_screen(*s, {kOpening, std::string("Value read from Real48.out was ") + c.text + "."});
    expect_cursor(*s, 2, 0);
    EXPECT_EQ(file_hex(dir, "Real48.out"), c.record) << "the reader changes nothing";
    EXPECT_EQ(files_in(dir), std::set<std::string>{"Real48.out"});
  }
}

TEST(Reader, OutputStartsAtTheCursorAndScrollsFromTheBottomRow) {
  TempDir dir;
  ASSERT_TRUE(test_support::write_file(dir.file("Real48.out"), bytes_from_hex("81 00 00 00 00 00")));
  PtyOptions options;
  options.screen_rows.assign(25, "");
  options.screen_rows[2] = "third row";
  options.screen_rows[23] = "$ real48read";
  options.cursor_row = 24;
  auto s = run_reader(dir, options);
  ASSERT_TRUE(s);
  expect_exit(*s, 0);
  EXPECT_EQ(s->row(0), "third row") << s->screen();
  EXPECT_EQ(s->row(21), "$ real48read");
  EXPECT_EQ(s->row(22), kOpening);
  EXPECT_EQ(s->row(23), "Value read from Real48.out was  1.0000000000E+00.");
  EXPECT_EQ(s->row(24), "");
  expect_cursor(*s, 24, 0);
}

TEST(Reader, FileThatCannotBeOpenedGivesTheMessage) {
  TempDir dir;
  {
    SCOPED_TRACE("no such file");
    auto s = run_reader(dir);
    ASSERT_TRUE(s);
    expect_exit(*s, 0);
    expect_screen(*s, {kOpening, kUnable});
    expect_cursor(*s, 2, 0);
    EXPECT_TRUE(files_in(dir).empty());
  }
  {
    SCOPED_TRACE("a directory in its place");
    ASSERT_EQ(mkdir(dir.file("Real48.out").c_str(), 0755), 0);
    auto s = run_reader(dir);
    ASSERT_TRUE(s);
    expect_exit(*s, 0);
    expect_screen(*s, {kOpening, kUnable});
  }
}

TEST(Reader, ReadOnlyOrUnreadableFileGivesTheMessage) {
  // Read-only is the file's mode, for root too; unreadable and write-only files stop only an
  // ordinary user.
  const auto unprivileged = test_support::unprivileged_uid();
  struct Case {
    mode_t mode;
    bool as_unprivileged;
    const char* why;
  };
  const Case cases[] = {
      {0444, false, "read-only, the test's own user (root here): the open asks for writing too"},
      {0444, true, "read-only, an ordinary user"},
      {0000, true, "unreadable"},
      {0222, true, "write-only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    if (c.as_unprivileged && !unprivileged && geteuid() == 0) continue;  // nobody at hand
    TempDir dir;
    ASSERT_TRUE(test_support::write_file(dir.file("Real48.out"), bytes_from_hex("81 00 00 00 00 00")));
    ASSERT_EQ(chmod(dir.file("Real48.out").c_str(), c.mode), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    PtyOptions options;
    if (c.as_unprivileged) options.uid = unprivileged;
    auto s = run_reader(dir, options);
    ASSERT_TRUE(s);
    expect_exit(*s, 0);
    expect_screen(*s, {kOpening, kUnable});
  }
}

TEST(Reader, ShortFileIsRunTimeError100) {
  for (size_t size : {0, 1, 5}) {
    SCOPED_TRACE(size == 0 ? "empty" : size == 5 ? "one byte short" : "a single byte");
    TempDir dir;
    ASSERT_TRUE(test_support::write_file(dir.file("Real48.out"), std::string(size, '\x81')));
    auto s = run_reader(dir);
    ASSERT_TRUE(s);
    expect_exit(*s, 100);
    // The report stands on the line below the program's last output.
    expect_screen(*s, {kOpening, "Runtime error 100 at 0000:0105."});
    expect_cursor(*s, 2, 0);
  }
}

TEST(Reader, ReportFollowsARedirectedStandardOutput) {
  expect_report_follows_standard_output(kReader, "", "", 100, {kOpening}, "Runtime error 100 at 0000:0105.");
}

// A terminal that never answers the cursor query: at the end the reader waits for the late
// answer until one second after the query. A signal sent in that wait ends the run at once by
// that signal, the terminal's settings back first; Ctrl-C there ends it as a break.
TEST(Reader, ASignalInTheFinalWaitForALateAnswerEndsTheRunAtOnce) {
  for (const FinalWaitEnding& ending : kFinalWaitEndings) {
    SCOPED_TRACE(ending.why);
    TempDir dir;
    ASSERT_TRUE(test_support::write_file(dir.file("Real48.out"), bytes_from_hex("81 00 00 00 00 00")));
    PtyOptions options;
    options.answer_cursor_query = false;
    auto s = run_reader(dir, options);
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->wait_for_text("Value read from Real48.out was  1.0000000000E+00.", kDeadline))
        << s->screen();
    expect_final_wait_ending(*s, ending, 2);
  }
}

}  // namespace
}  // namespace e2e
