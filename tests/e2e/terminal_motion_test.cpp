// SPDX-License-Identifier: MIT
// The terminal moving under the programs: cursor answers that come late or never, keys typed
// for the shell, resizes, stop and continue, a hangup, and every signal that ends a run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

using namespace e2e;
using namespace std::chrono_literals;

// Real48 keeps the exponent, biased by 129, in the first byte and the sign in the top bit of the
// last. Here 81 hex is 129, so the scale is 2^0, and the 40 adds one half: 1.5. With 84 hex (132)
// the scale is 2^3, and the same fraction gives 12.
constexpr char value_1_5[] = "81 00 00 00 00 40";
constexpr char value_12[] = "84 00 00 00 00 40";

// The program has asked for the cursor `times` times so far.
bool asked(const PtySession& s, std::size_t times) {
  // The whole output since the start is searched, so the number is cumulative. A test that waits
  // for a second question passes 2, counting the one asked at the start.
  std::size_t count = 0;
  for (std::size_t at = s.output().find("\x1b[6n"); at != std::string::npos;
       at = s.output().find("\x1b[6n", at + 1))
    ++count;
  return count >= times;
}

// ASSERT_TRUE needs a void function and returns from this helper alone: after a failed write the
// calling test still goes on, with the failure recorded.
void put_reader_file(const TempDir& dir) {
  ASSERT_TRUE(test_support::write_file(dir.file("Real48.out"), bytes_from_hex(value_1_5)));
}

// What a terminal left alone holds for the shell after /bin/true: the reference for keys the
// programs do not use.
std::string left_after_true(const std::string& typed_ahead) {
  PtyOptions options;
  options.keep_input_queue = true;
  options.typed_ahead = typed_ahead;
  auto s = PtySession::start({"/bin/true"}, options);
  EXPECT_TRUE(s);
  EXPECT_EQ(s->wait_exit(kDeadline), 0);
  return s->input_left();
}

// --- late and missing cursor answers ------------------------------------------------------------

TEST(CursorAnswer, ALateAnswerNeverReachesTheShellNorTheLine) {
  // All three delays lie within the second that the program waits for an answer, so each answer
  // must be taken out of the input by the program itself.
  struct Case {
    int delay_ms;
    bool reader;
  } const cases[] = {{0, false}, {250, false}, {500, false}, {0, true}, {250, true}, {500, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE((c.reader ? "real48read, answer after " : "real48write, answer after ") +
                 std::to_string(c.delay_ms) + " ms");
    TempDir dir;
    if (c.reader) put_reader_file(dir);
    PtyOptions options;
    options.answer_delay_ms = c.delay_ms;
    options.keep_input_queue = true;
    auto s = start_in(c.reader ? REAL48READ : REAL48WRITE, dir, options);
    ASSERT_TRUE(s);
    if (c.reader) {
      ASSERT_TRUE(s->wait_for_text("was  1.5000000000E+00.", kDeadline)) << s->screen();
    } else {
      ASSERT_TRUE(s->wait_for_text("Enter a real value: ", kDeadline)) << s->screen();
      // Typed while the answer is still on its way: it arrives among the keys.
      s->type("1");
      ASSERT_TRUE(s->wait_for_text("Enter a real value: 1", kDeadline)) << s->screen();
      // The condition is never true, so this is a plain pause. It outlasts the answer by 100 ms
      // (600 ms for a delay of 500), which puts the answer between the keys 1 and 2.
      s->wait_until([] { return false; }, std::chrono::milliseconds(c.delay_ms + 100));
      s->type("2\r");
    }
    expect_exit(*s, 0);
    if (!c.reader) {
      // The stored 12 shows that the line was made of 1 and 2 alone, with no byte of the answer
      // taken for a key and no key lost with it.
      EXPECT_EQ(file_hex(dir, "Real48.in"), value_12);
    }
    EXPECT_EQ(s->input_left(), "") << "the answer reached the shell";
    // A cursor answer ends in the column number and R. Finding 1R would mean that an answer for a
    // column such as 1 or 21 was echoed.
    EXPECT_EQ(s->output().find("1R"), std::string::npos);
  }
}

TEST(CursorAnswer, AnAnswerLaterThanOneSecondMayReachTheShell) {
  TempDir dir;
  put_reader_file(dir);
  PtyOptions options;
  // The times must add up: the program gives up after about 1000 ms and exits, and the pause of
  // 1700 ms after that reaches about 2700 ms, past the answer at 2500. A shorter pause would look
  // at the input queue too early.
  options.answer_delay_ms = 2500;
  options.keep_input_queue = true;
  auto s = start_in(REAL48READ, dir, options);
  ASSERT_TRUE(s);
  expect_exit(*s, 0);
  // The program waited one second for it, then gave the terminal back.
  s->wait_until([] { return false; }, 1700ms);
  // Only the start of the answer is compared, since the rest depends on the cursor's row and
  // column.
  EXPECT_EQ(s->input_left().substr(0, 2), "\x1b[");
}

TEST(CursorAnswer, DumbTerminalIsNeverAsked) {
  TempDir dir;
  PtyOptions options;
  options.env = {"TERM=dumb", "PATH=/usr/bin:/bin"};
  options.cursor_row = 3;
  options.cursor_col = 5;
  auto s = start_in(REAL48WRITE, dir, options);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->wait_for_text("Enter a real value: ", kDeadline)) << s->screen();
  s->type("1.5\r");
  expect_exit(*s, 0);
  // Stricter than looking for the cursor question: no escape byte of any kind may appear in the
  // output.
  EXPECT_EQ(s->output().find('\x1b'), std::string::npos) << "an escape sequence was sent";
  EXPECT_EQ(file_hex(dir, "Real48.in"), value_1_5);
}

TEST(Characters, OneWithNoByteHereIsAQuestionMarkAndNoNumber) {
  TempDir dir;
  auto s = start_in(REAL48WRITE, dir);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->wait_for_text("Enter a real value: ", kDeadline)) << s->screen();
  // The three bytes are one UTF-8 character, the euro sign. The literal is split before the 2
  // because a hex escape takes in every hex digit that follows, and \xac2 would not fit in a char.
  s->type(
      "1\xe2\x82\xac"
      "2\r");
  expect_exit(*s, 106);
  // The three bytes show as a single question mark, so the character was decoded as a whole and
  // not byte by byte.
  EXPECT_EQ(s->row(0), "Enter a real value: 1?2");
  EXPECT_TRUE(s->wait_for_text("Runtime error 106 at 0000:0090.", kDeadline)) << s->screen();
  EXPECT_EQ(file_hex(dir, "Real48.in"), "(missing)");
}

// --- keys for the shell -------------------------------------------------------------------------

TEST(HandBack, KeysNotUsedReachTheShellAsAfterTrue) {
  const std::string reference = left_after_true("echo NEXT\r");
  // The carriage return comes back as a newline, because the terminal translates it on input. The
  // cases below must leave the very same text, so this pins the reference down before they rely on
  // it.
  ASSERT_EQ(reference, "echo NEXT\n");
  struct Case {
    const char* why;
    bool reader;
    const char* typed_ahead;  // queued before the program starts
    const char* typed;        // typed at the prompt, all at once
  } const cases[] = {
      {"typed before real48read starts, read with the cursor answer", true, "echo NEXT\r", ""},
      {"typed before real48write starts, after its line", false, "1.5\recho NEXT\r", ""},
      {"typed at the prompt after the line", false, "", "1.5\recho NEXT\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    if (c.reader) put_reader_file(dir);
    PtyOptions options;
    options.keep_input_queue = true;
    options.typed_ahead = c.typed_ahead;
    auto s = start_in(c.reader ? REAL48READ : REAL48WRITE, dir, options);
    ASSERT_TRUE(s);
    // Cases with nothing to type skip the prompt: their keys were queued before the start. In the
    // second case the program takes 1.5 and its Enter from that queue and must leave the rest.
    if (*c.typed != '\0') {
      ASSERT_TRUE(s->wait_for_text("Enter a real value: ", kDeadline)) << s->screen();
      s->type(c.typed);
    }
    expect_exit(*s, 0);
    if (!c.reader) {
      EXPECT_EQ(file_hex(dir, "Real48.in"), value_1_5);
    }
    EXPECT_EQ(s->input_left(), reference);
    // Keys typed while raw mode is on are not echoed, neither when typed nor when handed back.
    if (*c.typed != '\0') {
      // The typed_ahead cases are left out of this check, because their keys were queued before
      // the program could turn raw mode on.
      EXPECT_EQ(s->screen().find("echo"), std::string::npos) << "echoed:\n" << s->screen();
    }
  }
}

TEST(HandBack, AnEndingSignalHandsTheKeysBackToo) {
  // The driver waits without reading keys and says when three are queued.
  PtyOptions options;
  options.keep_input_queue = true;
  auto s = PtySession::start({CONSOLE_DRIVER, "wait-break"}, options);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->wait_for_text("ready", kDeadline)) << s->screen();
  s->type("echo NEXT\r");
  // Waiting for this text before the signal makes sure that keys are already in the queue when the
  // program ends. Without it the signal could come first and the test would prove nothing about
  // handing keys back.
  ASSERT_TRUE(s->wait_for_text("queued", kDeadline)) << s->screen();
  s->send_signal(SIGTERM);
  EXPECT_EQ(s->wait_exit(kDeadline), 128 + SIGTERM);
  // The keys come back in the form the shell would have read without the program: the Enter typed
  // in raw mode is a newline again.
  EXPECT_EQ(s->input_left(), "echo NEXT\n");
  EXPECT_EQ(s->terminal_settings(), s->terminal_settings_before());
}

TEST(HandBack, ABreakDiscardsTheKeys) {
  TempDir dir;
  PtyOptions options;
  options.keep_input_queue = true;
  options.typed_ahead = "echo NEXT";
  auto s = start_in(REAL48WRITE, dir, options);
  ASSERT_TRUE(s);
  // The keys must show in the line before the break is sent, so that it meets a line holding typed
  // text. Unlike the SIGTERM case above, nothing may be left for the shell afterwards.
  ASSERT_TRUE(s->wait_for_text("Enter a real value: echo NEXT", kDeadline)) << s->screen();
  s->type("\x03");
  expect_exit(*s, 255);
  EXPECT_EQ(s->input_left(), "");
}

// --- resize, stop and continue -----------------------------------------------------------------

TEST(Resize, TheWindowFollowsTheTerminal) {
  TempDir dir;
  auto s = start_in(REAL48WRITE, dir);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->wait_for_text("Enter a real value: ", kDeadline)) << s->screen();
  // The new width of 30 suits the prompt of 20 characters: columns 20 to 29 are left for keys.
  s->resize(25, 30);
  // The prompt ends in column 20; ten keys fill the row to its right-most column, the
  // eleventh wraps at once onto the next row.
  ASSERT_TRUE(s->wait_until([&] { return asked(*s, 2); }, kDeadline)) << "not asked again";
  s->type("1111111111");
  // The cursor is expected on the next row after the tenth key already, before an eleventh is
  // typed.
  ASSERT_TRUE(s->wait_for_cursor(1, 0, kDeadline)) << s->screen();
  s->type("2");
  ASSERT_TRUE(s->wait_for_cursor(1, 1, kDeadline)) << s->screen();
  // Backspace across the wrap goes back to the end of the row above, of the new width.
  s->type("\x7f\x7f");
  // The first backspace removes the 2 and leaves the cursor at (1, 0). The second removes the
  // tenth 1 and must land in column 29, the last one of the new width. Nine ones remain, hence the
  // 1.11111111E+08 written at the end.
  ASSERT_TRUE(s->wait_for_cursor(0, 29, kDeadline)) << s->screen();
  EXPECT_EQ(s->row(0), "Enter a real value: 111111111");
  EXPECT_EQ(s->row(1), "");
  s->type("\r");
  expect_exit(*s, 0);
  EXPECT_TRUE(s->wait_for_text("Wrote  1.1111111100E+08", kDeadline)) << s->screen();
}

TEST(StopAndContinue, TheLineIsShownAgainWhereTheCursorMoved) {
  TempDir dir;
  PtyOptions options;
  options.as_job = true;
  auto s = start_in(REAL48WRITE, dir, options);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->wait_for_text("Enter a real value: ", kDeadline)) << s->screen();
  s->type("567");
  ASSERT_TRUE(s->wait_for_text("Enter a real value: 567", kDeadline)) << s->screen();
  // Taken while the line is being edited, so these are the program's own settings. They must be
  // gone while the job is stopped and back once it continues.
  const std::string before = s->terminal_settings();
  s->stop_job();
  ASSERT_TRUE(s->wait_for_text("[1]+  Stopped", kDeadline)) << s->screen();
  EXPECT_TRUE(
      s->wait_until([&] { return s->terminal_settings() == s->terminal_settings_before(); }, kDeadline));
  s->continue_job();
  // The shell's message has moved the cursor down, so the typed text is shown again on row 2,
  // without the prompt.
  ASSERT_TRUE(s->wait_until([&] { return s->row(2) == "567"; }, kDeadline)) << s->screen();
  EXPECT_EQ(s->terminal_settings(), before);
  s->type("\r");
  expect_exit(*s, 0);
  // 567 is 512 times 1.107421875. 8A hex is 138, giving 2^9, and the fraction times 128 is 13.75:
  // 0D in the last byte and C0 for the three quarters in the byte before it.
  EXPECT_EQ(file_hex(dir, "Real48.in"), "8A 00 00 00 C0 0D");
}

TEST(StopAndContinue, NothingIsRedrawnWhereTheCursorStayed) {
  TempDir dir;
  PtyOptions options;
  options.as_job = true;
  auto s = start_in(REAL48WRITE, dir, options);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->wait_for_text("Enter a real value: ", kDeadline)) << s->screen();
  s->type("567");
  ASSERT_TRUE(s->wait_for_text("Enter a real value: 567", kDeadline)) << s->screen();
  // A continue without a stop (SIGCONT alone, as `fg` sends it): the screen still shows the line.
  const std::size_t shown = s->output().size();
  s->continue_job();
  // The second question shows that the program has handled the continue. Typing Enter earlier
  // could end the line before any redrawing had a chance to happen.
  ASSERT_TRUE(s->wait_until([&] { return asked(*s, 2); }, kDeadline)) << "not asked again";
  s->type("\r");
  expect_exit(*s, 0);
  // Only output from after the continue is searched. The value reported at the end does not match
  // by accident, since it is written with a point after the first digit, as 5.67.
  EXPECT_EQ(s->output().substr(shown).find("567"), std::string::npos) << s->screen();
  EXPECT_EQ(file_hex(dir, "Real48.in"), "8A 00 00 00 C0 0D");
}

TEST(StopAndContinue, ContinuedInTheBackgroundItStopsUntilBroughtBack) {
  // `bg` then `fg`: the shell continues a job that runs already without SIGCONT, so the
  // program must stop again in the background to learn that `fg` brought it back.
  TempDir dir;
  PtyOptions options;
  options.as_job = true;
  auto s = start_in(REAL48WRITE, dir, options);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->wait_for_text("Enter a real value: ", kDeadline)) << s->screen();
  s->type("12");
  ASSERT_TRUE(s->wait_for_text("Enter a real value: 12", kDeadline)) << s->screen();
  const std::string raw = s->terminal_settings();
  // Counts the shell's stop messages over the whole output, so the second stop is told from the
  // first by the total and not by what the screen still shows.
  const auto stops = [&] {
    std::size_t count = 0;
    for (std::size_t at = s->output().find("Stopped"); at != std::string::npos;
         at = s->output().find("Stopped", at + 1))
      ++count;
    return count;
  };
  s->stop_job();
  ASSERT_TRUE(s->wait_until([&] { return stops() == 1; }, kDeadline)) << s->screen();
  s->background_job();
  ASSERT_TRUE(s->wait_until([&] { return stops() == 2; }, kDeadline))
      << "not stopped again in the background\n"
      << s->screen();
  EXPECT_EQ(s->terminal_settings(), s->terminal_settings_before());
  s->foreground_job();
  // The program's settings must be back before the next key is typed, or the terminal itself could
  // echo and buffer that key.
  ASSERT_TRUE(s->wait_until([&] { return s->terminal_settings() == raw; }, kDeadline)) << s->screen();
  ASSERT_TRUE(s->wait_until([&] { return s->row(4) == "12"; }, kDeadline)) << s->screen();
  s->type("3");
  // The 3 joins the 12 typed before both stops, so the edited line survived them. The stored bytes
  // agree: 87 hex is 135, giving 2^6, and 123 / 64 is 1.921875, whose fraction times 128 is 118,
  // or 76 hex.
  ASSERT_TRUE(s->wait_until([&] { return s->row(4) == "123"; }, kDeadline)) << s->screen();
  s->type("\r");
  expect_exit(*s, 0);
  EXPECT_EQ(file_hex(dir, "Real48.in"), "87 00 00 00 00 76");
}

// --- hangup -------------------------------------------------------------------------------------

TEST(Hangup, ALineTypedWhenTheTerminalGoesAwayIsNotStored) {
  // The third: no SIGHUP reaches the job (its shell keeps it), only the end of its input. It
  // ends by SIGHUP all the same, as it does when the end of input comes before the signal.
  struct Case {
    const char* why;
    bool nohup, signal_kept_from_job;
  } const cases[] = {{"under nohup: run-time error 100", true, false},
                     {"otherwise: ended by SIGHUP", false, false},
                     {"no SIGHUP sent to the job: ended by SIGHUP", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    PtyOptions options;
    // nohup works by starting a program with SIGHUP ignored, and an ignored signal stays ignored
    // across exec. The program then learns of the hangup only from its input.
    if (c.nohup) options.ignored_signals = {SIGHUP};
    options.as_job = c.signal_kept_from_job;
    options.shell_ignores_hangup = c.signal_kept_from_job;
    auto s = start_in(REAL48WRITE, dir, options);
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->wait_for_text("Enter a real value: ", kDeadline)) << s->screen();
    s->type("12");
    ASSERT_TRUE(s->wait_for_text("Enter a real value: 12", kDeadline)) << s->screen();
    s->hang_up();
    // Under nohup the end is an ordinary exit with the run-time error number. In the other cases
    // it is 128 + 1 = 129, and the next check makes sure that a real signal is behind it.
    EXPECT_EQ(s->wait_exit(kDeadline), c.nohup ? 100 : 128 + SIGHUP);
    EXPECT_EQ(s->exited_by_signal(), !c.nohup);
    EXPECT_EQ(file_hex(dir, "Real48.in"), "(missing)");
  }
}

// --- the break wakes every wait -----------------------------------------------------------------

TEST(Break, WorksWithEveryDescriptorInUse) {
  TempDir dir;
  PtyOptions options;
  // The program is started through a shell for its ulimit, so the working directory is set here by
  // hand. The exec lets the program take the shell's place, so the exit code is its own.
  options.cwd = dir.path();
  // 0, 1, 2 and the terminal: no descriptor is left for anything else.
  auto s = PtySession::start({"/bin/sh", "-c", std::string("ulimit -n 4; exec ") + REAL48WRITE}, options);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->wait_for_text("Enter a real value: ", kDeadline)) << s->screen();
  s->type("1");
  ASSERT_TRUE(s->wait_for_text("Enter a real value: 1", kDeadline)) << s->screen();
  s->type("\x03");
  expect_exit(*s, 255);
  EXPECT_TRUE(s->wait_for_text("Enter a real value: 1^C", kDeadline)) << s->screen();
}

TEST(Break, EndsARecordTransferOnAFifo) {
  struct Case {
    const char* why;
    bool reader;
  } const cases[] = {{"real48read of a FIFO nobody writes", true},
                     {"real48write to a FIFO that is full", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    const std::string fifo = dir.file(c.reader ? "Real48.out" : "Real48.in");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    int held = -1;
    if (!c.reader) {
      // On Linux a FIFO opened for both reading and writing does not wait for a partner, and it
      // gives the program a reader. O_NONBLOCK lets the filling loops end when the FIFO is full
      // instead of hanging, and O_CLOEXEC keeps the descriptor out of the started program.
      held = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(held, 0);
      const std::string block(4096, 'x');
      // A write of 4096 bytes to a FIFO is all or nothing on Linux, so this loop can stop with a
      // smaller gap left. The single bytes of the second loop fill it; otherwise the six bytes of
      // the record could still fit and the program would not block.
      while (write(held, block.data(), block.size()) > 0) {
      }
      while (write(held, block.data(), 1) > 0) {
      }
    }
    PtyOptions options;
    auto s = start_in(c.reader ? REAL48READ : REAL48WRITE, dir, options);
    ASSERT_TRUE(s);
    if (c.reader) {
      ASSERT_TRUE(s->wait_for_text("Opening Real48.out for read.", kDeadline)) << s->screen();
    } else {
      ASSERT_TRUE(s->wait_for_text("Enter a real value: ", kDeadline)) << s->screen();
      s->type("1.5\r");
      // The cursor on the next row shows that Enter was accepted, so the break that follows is no
      // longer a key in the line.
      ASSERT_TRUE(s->wait_for_cursor(1, 0, kDeadline)) << s->screen();
    }
    s->type("\x03");
    expect_exit(*s, 255);
    EXPECT_TRUE(s->wait_for_text("^C", kDeadline)) << s->screen();
    // Closed only after the program has ended. Without this reader a blocked write would fail for
    // want of one, and the break would not be what woke it.
    if (held >= 0) close(held);
  }
}

TEST(Break, WakesAReadOfTheStandardInputWithoutATerminal) {
  // The standard input is a FIFO held open for writing too: silent, and it never ends. The
  // break comes from elsewhere while the program waits on it.
  TempDir dir;
  const std::string fifo = dir.file("input");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  // In the subshell $$ is still the process number of the main shell, and exec keeps that number,
  // so the kill reaches the program. Opening with <> neither blocks nor lets the input end, as the
  // descriptor is a writer too. The second exec makes it the standard input and closes 3.
  const std::string command =
      "exec 3<>" + fifo + "; (sleep 1; kill -INT $$) & exec " + REAL48WRITE + " <&3 3<&-";
  test_support::StreamOptions options;
  options.cwd = dir.path();
  const auto r = test_support::run_without_terminal({"/bin/sh", "-c", command}, "", options);
  EXPECT_EQ(r.exit_code, 255) << r.out << r.err;
  EXPECT_NE(r.out.find("Enter a real value: ^C"), std::string::npos) << r.out;
}

// --- every ending signal ------------------------------------------------------------------------

std::vector<int> ending_signals() {
  // SIGINT is not here because it is the break, which exits with 255. SIGXFSZ is missing too: the
  // file size test below expects a write error in its place. SIGKILL and SIGSTOP cannot be caught,
  // so no program could put the terminal back.
  std::vector<int> list = {SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1,   SIGUSR2,
                           SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT, SIGABRT,
                           SIGSEGV, SIGBUS,    SIGFPE,  SIGILL,  SIGSYS,  SIGTRAP};
  // With glibc the bounds of the real-time signals are known only at run time, so they are added
  // by a loop.
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) list.push_back(sig);
  return list;
}

// A failed ASSERT leaves only this function, so the loops that call it still try the remaining
// signals. Each call starts a new program in a new directory.
void expect_signal_ending(const char* program, int sig) {
  SCOPED_TRACE(std::string(program) + ", signal " + std::to_string(sig));
  TempDir dir;
  auto s = start_in(program, dir);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->wait_for_text("Enter a real value: ", kDeadline)) << s->screen();
  s->type("1");
  // The echoed key shows that line editing is under way, so the signal finds the terminal with
  // changed settings and there is something to put back.
  ASSERT_TRUE(s->wait_for_text("Enter a real value: 1", kDeadline)) << s->screen();
  s->send_signal(sig);
  EXPECT_EQ(s->wait_exit(kDeadline), 128 + sig);
  EXPECT_TRUE(s->exited_by_signal());
  // An exit code of 128 + sig could also come from a plain exit. This checks that the process
  // really died by the signal, as its parent would expect to see.
  EXPECT_EQ(s->term_signal(), sig);
  EXPECT_EQ(s->terminal_settings(), s->terminal_settings_before());
}

TEST(EndingSignals, PutTheTerminalBackThenEndByThatSignal) {
  for (const int sig : ending_signals()) expect_signal_ending(REAL48WRITE, sig);
}

TEST(EndingSignals, FaultsInABuildWithoutSanitizers) {
  // AddressSanitizer installs handlers of its own for faults such as SIGSEGV, so a build without
  // it takes another path. SIGTERM is no fault and is run here as well.
  for (const int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGSYS, SIGTRAP, SIGTERM})
    expect_signal_ending(REAL48WRITE_PLAIN, sig);
}

TEST(EndingSignals, AStackOverflowStillPutsTheTerminalBack) {
  // With the stack used up, a signal handler can run only on a separate stack. Both builds are
  // tried, as a sanitizer may handle the fault in its own way.
  for (const char* driver : {CONSOLE_DRIVER_PLAIN, CONSOLE_DRIVER}) {
    SCOPED_TRACE(driver);
    auto s = PtySession::start({driver, "overflow"});
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->wait_for_text("ready", kDeadline)) << s->screen();
    s->type("x");
    const auto code = s->wait_exit(kDeadline);
    // The code differs with the build, so any code but 0 will do. An empty result, when the
    // program has not ended in time, fails as well.
    EXPECT_TRUE(code && *code != 0) << s->screen();
    EXPECT_EQ(s->terminal_settings(), s->terminal_settings_before());
  }
}

TEST(EndingSignals, ASignalIgnoredAtStartStaysIgnored) {
  TempDir dir;
  PtyOptions options;
  options.ignored_signals = {SIGTERM, SIGUSR1};
  auto s = start_in(REAL48WRITE, dir, options);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->wait_for_text("Enter a real value: ", kDeadline)) << s->screen();
  // Both signals go out before the line is typed. If either one ended the program, the value could
  // not be stored and the exit code would not be 0.
  s->send_signal(SIGTERM);
  s->send_signal(SIGUSR1);
  s->type("1.5\r");
  expect_exit(*s, 0);
  EXPECT_EQ(file_hex(dir, "Real48.in"), value_1_5);
}

TEST(EndingSignals, AFileSizeLimitIsAWriteErrorNotASignal) {
  TempDir dir;
  PtyOptions options;
  options.cwd = dir.path();
  // A write past the file size limit raises SIGXFSZ, which by default kills the process. Only when
  // that signal is ignored or caught does the write return an error that the program can report.
  auto t = PtySession::start({"/bin/sh", "-c", std::string("ulimit -f 0; exec ") + REAL48WRITE}, options);
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->wait_for_text("Enter a real value: ", kDeadline)) << t->screen();
  t->type("1.5\r");
  const auto code = t->wait_exit(kDeadline);
  // Checked before the code, so that a death by signal is reported with its number and not just as
  // a wrong exit code.
  EXPECT_FALSE(t->exited_by_signal()) << "signal " << t->term_signal();
  // EFBIG: the record does not fit, as on a full disk.
  EXPECT_EQ(code, 101) << t->screen();
  EXPECT_TRUE(t->wait_for_text("Runtime error 101 at 0000:00F8.", kDeadline)) << t->screen();
  EXPECT_EQ(t->terminal_settings(), t->terminal_settings_before());
}

}  // namespace
