// SPDX-License-Identifier: MIT
#include "tests/support/pty_session.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

namespace pty_test {
namespace {

using namespace std::chrono_literals;
using namespace test_support;

// The program is run as given, with no PATH search, so this must be a usable path.
const std::string kProbe = PTY_PROBE;

// The shell is the session's direct child, so $$ in a script is the process that wait_exit reaps.
std::unique_ptr<PtySession> start_shell(const std::string& script, const PtyOptions& options = {}) {
  return PtySession::start({"/bin/sh", "-c", script}, options);
}

TEST(PtySession, PrefilledScreenAndCursorAreWhatTheProgramFinds) {
  PtyOptions options;
  options.screen_rows = {"first row", "second row"};
  options.cursor_row = 5;
  options.cursor_col = 10;
  auto s = PtySession::start({kProbe, "cpr"}, options);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->wait_for_text("CPR", kDeadline)) << s->screen();
  EXPECT_EQ(s->wait_exit(kDeadline), 0);
  EXPECT_EQ(s->row(0), "first row");
  EXPECT_EQ(s->row(1), "second row");
  // The report is 1-based and shown where the cursor stood.
  EXPECT_EQ(s->row(5), std::string(10, ' ') + "CPR 6;11");
  EXPECT_EQ(s->cursor_row(), 5);
  // "CPR 6;11" is 8 characters long and starts at column 10, so the cursor ends at 18.
  EXPECT_EQ(s->cursor_col(), 18);
  EXPECT_EQ(s->cell(5, 10), U'C');
  // The last column was never written, and an empty cell reads as a space.
  EXPECT_EQ(s->cell(5, 79), U' ');
}

TEST(PtySession, UnansweredCursorQueryLeavesTheProgramToItsTimeout) {
  PtyOptions options;
  options.answer_cursor_query = false;
  auto s = PtySession::start({kProbe, "cpr", "200"}, options);
  ASSERT_TRUE(s);
  // The probe gives up after its 200 ms without a reply and exits 1.
  EXPECT_EQ(s->wait_exit(kDeadline), 1);
  EXPECT_EQ(s->row(0), "NO CPR");
  // libvterm consumes the query, so it never shows on the screen; only the raw output proves that
  // it was sent.
  EXPECT_NE(s->output().find("\x1b[6n"), std::string::npos);
}

TEST(PtySession, ExitCodesAndSignals) {
  struct Case {
    const char* script;
    int code;
    int signal;
    const char* why;
  };
  const Case cases[] = {
      {"exit 0", 0, 0, "success"},
      {"exit 7", 7, 0, "plain failure code"},
      {"exit 255", 255, 0, "the highest code, as after a break"},
      {"kill -TERM $$", 128 + SIGTERM, SIGTERM, "ended by a signal"},
  };
  for (const auto& c : cases) {
    auto s = start_shell(c.script);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->wait_exit(kDeadline), c.code) << c.why;
    // A signal of 0 in the table means that the script ended by itself.
    EXPECT_EQ(s->exited_by_signal(), c.signal != 0) << c.why;
    EXPECT_EQ(s->term_signal(), c.signal) << c.why;
  }
}

TEST(PtySession, EverythingWrittenBeforeTheEndIsRead) {
  // Far more than one read of the master: the tail is still queued when the child ends.
  auto s = start_shell("head -c 50000 /dev/zero | tr '\\0' x");
  ASSERT_TRUE(s);
  // pump reads at most 4096 bytes at a time, so 50000 bytes take 13 reads or more, some possibly
  // after the child was reaped.
  EXPECT_EQ(s->wait_exit(kDeadline), 0);
  EXPECT_TRUE(s->wait_for_eof(kDeadline));
  // Counted in the raw output because the 25 by 80 screen holds only 2000 cells and the rest has
  // scrolled away.
  EXPECT_EQ(std::count(s->output().begin(), s->output().end(), 'x'), 50000);
  EXPECT_FALSE(s->wait_for_text("never shown", 10ms)) << "a closed terminal ends the wait at once";
}

TEST(PtySession, TerminalSettingsTextShowsARunThatLeavesRawMode) {
  auto restored = PtySession::start({kProbe, "echo"});
  ASSERT_TRUE(restored);
  // The probe prints nothing until a key arrives, so the changed settings are the sign that raw
  // mode is on.
  ASSERT_TRUE(restored->wait_until(
      [&] { return restored->terminal_settings() != restored->terminal_settings_before(); }, kDeadline))
      << "the probe switches to raw mode";
  restored->type("q");
  EXPECT_EQ(restored->wait_exit(kDeadline), 3);
  EXPECT_EQ(restored->terminal_settings(), restored->terminal_settings_before());

  auto left_raw = PtySession::start({kProbe, "raw-exit"});
  ASSERT_TRUE(left_raw);
  EXPECT_EQ(left_raw->wait_exit(kDeadline), 0);
  // The settings can still be read after the child's end because the session holds the master
  // open.
  EXPECT_NE(left_raw->terminal_settings(), left_raw->terminal_settings_before());
}

TEST(PtySession, TypedAheadKeysComeFirstThroughTheCanonicalQueue) {
  PtyOptions options;
  options.typed_ahead = "ab\r";
  auto s = PtySession::start({kProbe, "echo"}, options);
  ASSERT_TRUE(s);
  // Typed before raw mode: the line discipline turned CR into LF.
  ASSERT_TRUE(s->wait_for_text("<61><62><0a>", kDeadline)) << s->screen();
  // In canonical mode 7f would normally be taken as the erase character. The text awaited above
  // was printed in raw mode, so all four bytes now reach the probe.
  s->type("\x7f\x1b[A");
  ASSERT_TRUE(s->wait_for_text("<7f><1b><5b><41>", kDeadline)) << s->screen();
  s->type("q");
  EXPECT_EQ(s->wait_exit(kDeadline), 3);
}

// The probe's raw mode leaves ISIG on, so the terminal turns 03 into SIGINT instead of passing it
// on as a key. The code is 128 + 2 = 130.
TEST(PtySession, InterruptCharacterSignalsTheChild) {
  auto s = PtySession::start({kProbe, "echo"});
  ASSERT_TRUE(s);
  ASSERT_TRUE(
      s->wait_until([&] { return s->terminal_settings() != s->terminal_settings_before(); }, kDeadline));
  s->type("\x03");
  EXPECT_EQ(s->wait_exit(kDeadline), 128 + SIGINT);
  EXPECT_EQ(s->term_signal(), SIGINT);
}

TEST(PtySession, WindowSizeWorkingDirectoryEnvironmentAndBell) {
  TempDir dir;
  PtyOptions options;
  options.rows = 30;
  options.cols = 100;
  options.cwd = dir.path();
  auto s = start_shell("stty size; pwd; echo \"$TERM ${LANG-unset}\"; printf '\\a\\a'", options);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->wait_exit(kDeadline), 0);
  // stty asks the pty for its size, so this checks the window size given to forkpty, not only
  // libvterm's.
  EXPECT_EQ(s->row(0), "30 100");
  EXPECT_EQ(s->row(1), dir.path());
  // ${LANG-unset}, without a colon, prints "unset" only when the variable is absent; an empty LANG
  // would print nothing.
  EXPECT_EQ(s->row(2), "xterm-256color unset");
  // Bells leave no mark on the screen, so they are counted by the libvterm callback.
  EXPECT_EQ(s->bells(), 2);
  EXPECT_EQ(s->rows(), 30);
}

TEST(PtySession, ChildCanRunAsAnUnprivilegedUser) {
  auto uid = unprivileged_uid();
  if (!uid) GTEST_SKIP() << "not root: the tests already run unprivileged";
  PtyOptions options;
  options.uid = uid;
  auto s = start_shell("id -u; id -g; id -G", options);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->wait_exit(kDeadline), 0);
  const std::string id = std::to_string(*uid);
  // Three rows of one id each, joined by two newlines: a five-digit id takes 3 * 6 - 1 = 17
  // characters. The row from id -G also shows that no supplementary groups remain.
  EXPECT_EQ(s->screen().substr(0, 3 * (id.size() + 1) - 1), id + "\n" + id + "\n" + id) << s->screen();

  StreamOptions stream;
  stream.uid = uid;
  EXPECT_EQ(run_without_terminal({"/bin/sh", "-c", "id -u"}, "", stream).out, id + "\n");
}

TEST(PtySession, DeadlineEndsAWaitOnARunningChild) {
  auto s = PtySession::start({kProbe, "echo"});
  ASSERT_TRUE(s);
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_FALSE(s->wait_for_text("never shown", 100ms));
  // Running out of time leaves the session usable: the same child is killed and reaped below.
  EXPECT_FALSE(s->wait_exit(100ms).has_value());
  // A loose bound for two waits of 100 ms, so that a slow machine does not fail the test.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
  s->send_signal(SIGKILL);
  EXPECT_EQ(s->wait_exit(kDeadline), 128 + SIGKILL);
}

TEST(RunWithoutTerminal, PipesAndNoControllingTerminal) {
  // Opening /dev/tty fails without a controlling terminal. The subshell is needed because a failed
  // redirection on the special builtin ":" may end a POSIX shell. cat returns only at end of file,
  // so the input must also be closed.
  auto r = run_without_terminal(
      {"/bin/sh", "-c",
       "cat; if (: </dev/tty) 2>/dev/null; then echo tty; else echo no tty; fi; echo e >&2; exit 4"},
      "typed\n");
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.out, "typed\nno tty\n");
  EXPECT_EQ(r.err, "e\n");

  auto killed = run_without_terminal({"/bin/sh", "-c", "kill -TERM $$"}, "");
  EXPECT_EQ(killed.exit_code, 128 + SIGTERM);
  EXPECT_TRUE(killed.signaled);

  StreamOptions short_wait;
  short_wait.deadline = 200ms;
  // exec makes sleep the direct child, so no shell stands between it and the deadline.
  auto hung = run_without_terminal({"/bin/sh", "-c", "exec sleep 30"}, "", short_wait);
  EXPECT_FALSE(hung.exit_code.has_value());
}

TEST(TempDir, RemovesReadOnlyContent) {
  std::string path;
  {
    TempDir dir;
    path = dir.path();
    ASSERT_TRUE(write_file(dir.file("a"), "x"));
    // Mode 0500 denies removing entries to everyone but root, so the folder's clean-up has to cope
    // with a directory it cannot empty as it stands.
    ASSERT_EQ(::system(("mkdir " + dir.file("ro") + " && touch " + dir.file("ro/f") + " && chmod 0500 " +
                        dir.file("ro"))
                           .c_str()),
              0);
    EXPECT_EQ(read_file(dir.file("a")), "x");
    // A missing file gives no value, which differs from the empty string of an empty file.
    EXPECT_FALSE(read_file(dir.file("missing")).has_value());
  }
  EXPECT_FALSE(read_file(path + "/a").has_value());
}

TEST(HexText, RecordsBothWays) {
  const std::string record("\x7d\xcd\xcc\xcc\xcc\x4c", 6);
  // Upper-case pairs with single spaces between them and none at the end.
  EXPECT_EQ(hex_text(record), "7D CD CC CC CC 4C");
  EXPECT_EQ(bytes_from_hex("7D CD CC CC CC 4C"), record);
  EXPECT_EQ(bytes_from_hex("7d cd cc cc cc 4c"), record) << "either case";
  EXPECT_EQ(hex_text(""), "");
}

// A child's output, errors and notes come back apart; its input is fed, and its ending read.
TEST(RunChild, CollectsEachChannelAndTheEnding) {
  ChildOptions options;
  options.input = "in";
  options.capture_stderr = true;
  pid_t seen = -1;
  // The hook runs in the parent, so it can set a local variable; anything the forked body changed
  // would be lost with the child.
  options.on_first_note = [&](pid_t pid) { seen = pid; };
  const ChildEnd end = run_child(
      [] {
        char got[2] = {};
        if (read(0, got, 2) != 2) _exit(1);
        (void)!write(1, got, 2);
        (void)!write(2, "e", 1);
        write_note("n");
        // _exit leaves without running the exit handlers the child inherited from the test
        // process.
        _exit(7);
      },
      options);
  EXPECT_FALSE(end.timed_out);
  EXPECT_EQ(end.exit_code, 7);
  EXPECT_EQ(end.out, "in");
  EXPECT_EQ(end.err, "e");
  EXPECT_EQ(end.notes, "n");
  EXPECT_GT(seen, 0) << "the hook ran on the first note";
}

// A run that cannot be set up says which call failed, and is no time-out. Tried in a child
// process whose descriptor limit leaves no room for the pipes.
TEST(RunChild, AFailedSetUpIsReportedAsSuch) {
  // The lowered limit ends with the helper and does not touch the tests that follow.
  const pid_t helper = fork();
  ASSERT_GE(helper, 0);
  if (helper == 0) {
    // A new descriptor must be numbered below the limit, and 0, 1 and 2 are taken, so the first
    // pipe2 fails.
    const rlimit none{3, 3};
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    if (setrlimit(RLIMIT_NOFILE, &none) != 0) _exit(2);
    const ChildEnd end = run_child([] { _exit(0); });
    // rfind with position 0 tests for a prefix. Exit 0 means the report was right, 1 that it was
    // wrong, and 2 above that the limit could not be set.
    _exit(end.setup_failed.rfind("pipe2: ", 0) == 0 && !end.timed_out && end.exit_code == -1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(helper, &status, 0), helper);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
}  // namespace pty_test
