// SPDX-License-Identifier: MIT
// Start-up, termination and the report line, each ending in a forked child.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "host/process.h"
#include "host/signals.h"
#include "host/system_calls.h"
#include "runtime/runtime.h"
#include "test_children.h"

namespace {

using runtime::ErrorLocation;

// The signals whose dispositions are compared before and after a run. before_start runs parallel
// to this table by index: prepare_dispositions fills slot i for entry i and note_dispositions
// reads it back, so both must loop over watched_count. A signal left out here could stay changed
// without a test noticing.
constexpr int watched_signals[] = {SIGINT,  SIGQUIT, SIGTERM, SIGHUP,   SIGTSTP, SIGCONT,
                                   SIGTTIN, SIGTTOU, SIGPIPE, SIGWINCH, SIGXFSZ, SIGUSR1,
                                   SIGALRM, SIGIO,   SIGSEGV, SIGABRT,  SIGTRAP, 40};
constexpr std::size_t watched_count = sizeof watched_signals / sizeof watched_signals[0];

// --- the report line, without a process --------------------------------------------------------

TEST(ReportLine, ExactBytes) {
  // In the row with code 0x1234 only 0x34 remains, which is 52 in decimal and is printed as 052.
  struct Row {
    const char* reason;
    std::uint16_t code;
    ErrorLocation where;
    const char* text;
  } const rows[] = {
      {"the reader's short file", 100, {0x0000, 0x0105}, "Runtime error 100 at 0000:0105.\n"},
      {"a code below 100 gets leading zeros", 5, {0x0000, 0x00F8}, "Runtime error 005 at 0000:00F8.\n"},
      {"hex letters in upper case", 106, {0x0000, 0x016E}, "Runtime error 106 at 0000:016E.\n"},
      {"every hex digit of both words", 162, {0xABCD, 0xEF09}, "Runtime error 162 at ABCD:EF09.\n"},
      {"only the low 8 bits of the code, as in the exit code",
       0x1234,
       {0xFFFF, 0x0000},
       "Runtime error 052 at FFFF:0000.\n"},
      {"the largest printable code", 255, {0, 0}, "Runtime error 255 at 0000:0000.\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    const runtime::ReportLine line = runtime::format_report_line(row.code, row.where);
    // The string is built from text and length together, so a wrong length fails the comparison as
    // surely as a wrong character.
    EXPECT_EQ(std::string(line.text, line.length), row.text);
  }
}

// The first take returns 101 and leaves 0 behind, so the second take gives 0. The check at the end
// runs in the test process itself, not in a child: if it took the run-time error path, the whole
// test program would end.
TEST(TakeIoError, ReturnsAndClears) {
  runtime::record_io_error(101);
  EXPECT_EQ(runtime::take_io_error(), 101);
  EXPECT_EQ(runtime::pending_io_code(), 0);
  EXPECT_EQ(runtime::take_io_error(), 0);
  runtime::check_io_error({0, 0x105});  // nothing pending: returns
}

// --- endings in children -----------------------------------------------------------------------

// The dispositions before program_start, for comparison at the end.
struct sigaction before_start[watched_count];

// Two handlers that do nothing but are told apart by address: first_handler stands for what was
// there before the start, console_handler for what was put over it. Finding the second one at the
// end means that the signal was not put back.
void first_handler(int) {}
void console_handler(int) {}

// Distinct dispositions to find again at the end: a handler, an ignored signal, flags.
void prepare_dispositions() {
  struct sigaction action {};
  action.sa_handler = first_handler;
  // A flag that can be checked later, so that putting back the handler without its flags is
  // noticed too.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGWINCH, &action, nullptr);
  sigaction(SIGUSR1, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGTTOU, SIG_IGN);
  signal(SIGALRM, SIG_IGN);
  // The snapshot is taken after the changes above and must come before program_start, which itself
  // changes a disposition (SIGXFSZ becomes ignored).
  for (std::size_t i = 0; i < watched_count; ++i) {
    sigaction(watched_signals[i], nullptr, &before_start[i]);
  }
}

// What the console does after program_start with a terminal: the ending signals' handlers,
// then its own for break and job control, each taken over through the host.
void install_console_like_handlers() {
  host::install_ending_signal_handlers();
  struct sigaction action {};
  action.sa_handler = console_handler;
  for (const host::WakingSignal& waking : host::waking_signals) {
    host::take_over_signal(waking.signal, action);
  }
  host::take_over_signal(SIGTSTP, action);
}

// The flags a program sets; the C library adds its own (SA_RESTORER) when it installs one.
constexpr int chosen_flags = SA_RESTART | SA_SIGINFO | SA_NODEFER | SA_RESETHAND | SA_ONSTACK;

// "dispositions back" or the first one that is not; `except` is expected at its default.
void note_dispositions(int except) {
  // Stops at the first difference, so a failing case names one signal, in the table's order. If
  // SIGINT still had console_handler instead of first_handler, the note would begin with "not
  // back:" and the test's comparison of the notes would fail.
  for (std::size_t i = 0; i < watched_count; ++i) {
    struct sigaction now {};
    sigaction(watched_signals[i], nullptr, &now);
    // No signal has the number 0, so passing 0 expects every watched signal to be as it was before
    // the start.
    const bool at_default = watched_signals[i] == except;
    const auto expected = at_default ? SIG_DFL : before_start[i].sa_handler;
    const int expected_flags = at_default ? 0 : before_start[i].sa_flags & chosen_flags;
    // Flags are compared only where the expected disposition is not the default one, and only
    // those in chosen_flags; SIGINT, for example, must show SA_RESTART and none of the other four.
    if (now.sa_handler != expected ||
        (expected != SIG_DFL && (now.sa_flags & chosen_flags) != expected_flags)) {
      children::write_note(("not back: " + std::string(strsignal(watched_signals[i])) + ";").c_str());
      return;
    }
  }
  children::write_note("dispositions back;");
}

// Stands in for the host's exit call, so the dispositions are looked at in the last moment before
// the process ends. _exit skips the atexit handlers and stdio buffers that the child inherited
// from the test program by the fork.
void exit_watching(int status) {
  note_dispositions(0);
  _exit(status);
}

// The signal about to be raised must already be at its default action, or raising it would not end
// the process by that signal; all others must be as before the start.
int raise_watching(int signal) {
  note_dispositions(signal);
  return raise(signal);
}

// The order matters: the snapshot comes before program_start, and the two watching calls are in
// place before a test can end the program, so that both ways of ending leave a note.
void start_like_a_program() {
  prepare_dispositions();
  runtime::program_start();
  host::system_calls.exit = exit_watching;
  host::system_calls.raise = raise_watching;
  install_console_like_handlers();
}

// The markers go out through the host's report writer and land in the same output as the report
// line, so comparing one string checks the order of closing and reporting.
void put(const char* text) { host::write_report(text, std::strlen(text)); }

void close_input_marked() noexcept { put("[input closed]"); }
void close_output_marked() noexcept { put("[output written]"); }
// Ends the program again from inside a closer, while the first ending is still under way.
void close_output_meeting_a_break() noexcept {
  put("[output written]");
  runtime::end_program(255);
}
void close_input_meeting_a_break() noexcept {
  put("[input closed]");
  runtime::end_program(255);
}

// The end member is a plain function pointer, so the lambdas in the table cannot capture anything.
struct EndingCase {
  const char* reason;
  runtime::StandardFiles files;
  void (*end)();
  int exit_code;
  std::string output;
};

TEST(Termination, EveryEndingClosesReportsExitsAndPutsBack) {
  const runtime::StandardFiles marked{close_input_marked, close_output_marked};
  const EndingCase cases[] = {
      {"normal end", marked, [] { runtime::end_program(0); }, 0, "[input closed][output written]"},
      {"normal end with a code left pending: no report", marked,
       [] {
         // The pending code 2 must change neither the exit code nor the output when the program
         // ends normally.
         runtime::record_io_error(2);
         runtime::end_program(0);
       },
       0, "[input closed][output written]"},
      {"break", marked, [] { runtime::end_program(255); }, 255, "[input closed][output written]"},
      {"end_program with an error number: still no report", marked, [] { runtime::end_program(100); }, 100,
       "[input closed][output written]"},
      {"run-time error 100: report after the console output", marked,
       [] {
         runtime::raise_run_time_error(100, {0x0000, 0x0105});
       },
       100, "[input closed][output written]Runtime error 100 at 0000:0105.\n"},
      {"run-time error 5", marked,
       [] {
         runtime::raise_run_time_error(5, {0x0000, 0x00F8});
       },
       5, "[input closed][output written]Runtime error 005 at 0000:00F8.\n"},
      {"check_io_error with 106 pending", marked,
       [] {
         runtime::record_io_error(106);
         // With 106 pending this call does not return: it ends the program just as a run-time
         // error 106 at that place would.
         runtime::check_io_error({0x0000, 0x016E});
       },
       106, "[input closed][output written]Runtime error 106 at 0000:016E.\n"},
      {"exit code is the low 8 bits", marked,
       [] {
         runtime::raise_run_time_error(0x1234, {0, 0xA});
       },
       0x34, "[input closed][output written]Runtime error 052 at 0000:000A.\n"},
      {"nothing handed over: nothing closed",
       {nullptr, nullptr},
       [] {
         runtime::raise_run_time_error(101, {0, 0xF8});
       },
       101,
       "Runtime error 101 at 0000:00F8.\n"},
      {"a break while output is written out: 255, no report",
       {close_input_marked, close_output_meeting_a_break},
       [] {
         // The ending starts with code 106, but the output closer ends the program with 255
         // midway. The later code wins, the report is dropped, and the input closer, which has
         // already run, is not run again.
         runtime::raise_run_time_error(106, {0, 0x90});
       },
       255,
       "[input closed][output written]"},
      {"a closer that always breaks runs once: bounded",
       {close_input_meeting_a_break, close_output_meeting_a_break},
       [] {
         // Both closers end the program again, yet each marker is expected once. If a closer were
         // still registered while it ran, the nested ending would call it again without end.
         runtime::raise_run_time_error(106, {0, 0x90});
       },
       255,
       "[input closed][output written]"},
  };
  for (const EndingCase& c : cases) {
    SCOPED_TRACE(c.reason);
    // Each case needs its own child because its ending does not return and changes signal
    // dispositions for the whole process.
    const auto ended = children::run([&] {
      start_like_a_program();
      // The closers are handed over after the start because program_start clears them.
      runtime::hand_standard_files(c.files);
      c.end();
    });
    ASSERT_TRUE(ended.exited);
    EXPECT_EQ(ended.code, c.exit_code);
    EXPECT_EQ(ended.output, c.output);
    EXPECT_EQ(ended.notes, "dispositions back;");
  }
}

// Every ending signal and fault of the host's list, and a real-time one; not SIGPIPE and
// SIGALRM, which prepare_dispositions ignores at start, so that they stay ignored.
std::vector<int> ending_signals_and_faults() {
  std::vector<int> signals;
  for (const int signal : host::ending_signals) {
    if (signal != SIGPIPE && signal != SIGALRM) {
      signals.push_back(signal);
    }
  }
  // The faults are sent with kill like the other signals, so no real fault has to be provoked.
  signals.insert(signals.end(), std::begin(host::fault_signals), std::end(host::fault_signals));
  signals.push_back(SIGRTMIN + 6);
  return signals;
}

TEST(Termination, EndingSignalsPutEverythingBackAndEndByTheSignal) {
  for (const int signal : ending_signals_and_faults()) {
    SCOPED_TRACE(strsignal(signal));
    const auto ended = children::run(
        [] {
          start_like_a_program();
          runtime::hand_standard_files({close_input_marked, close_output_marked});
          // Written once handlers and closers are in place; its position before "dispositions
          // back;" shows that the signal met the complete set-up.
          children::write_note("running;");
          // pause returns whenever a handler returns, so the loop keeps the child alive until a
          // signal really ends it.
          for (;;) {
            pause();
          }
        },
        [signal](pid_t child) { kill(child, signal); });
    ASSERT_TRUE(ended.signalled);
    EXPECT_EQ(ended.code, signal);
    EXPECT_EQ(ended.notes, "running;dispositions back;");
    // Closers were handed over, so an empty output proves that this path does not call them.
    EXPECT_EQ(ended.output, "") << "a signal ending writes out nothing";
  }
}

TEST(Termination, FileSizeSignalIsIgnoredWhileRunningAndFaultsUseTheAlternateStack) {
  const auto ended = children::run([] {
    // Calls program_start alone, without the console-like handlers, so that the state before and
    // after installing them can be seen separately.
    runtime::program_start();
    struct sigaction now {};
    sigaction(SIGXFSZ, nullptr, &now);
    std::string notes = now.sa_handler == SIG_IGN ? "SIGXFSZ ignored;" : "SIGXFSZ not ignored;";
    // Without a terminal an ending signal has nothing to put back: the default action stays.
    sigaction(SIGHUP, nullptr, &now);
    notes += now.sa_handler == SIG_DFL ? "default without a terminal;" : "handled;";
    host::install_ending_signal_handlers();
    // A handler for a stack overflow cannot run on the exhausted stack, so the fault handler needs
    // SA_ONSTACK as well as a stack that is set up, which the next query checks.
    sigaction(SIGSEGV, nullptr, &now);
    notes += (now.sa_flags & SA_ONSTACK) != 0 ? "on the alternate stack;" : "on the stack;";
    stack_t stack{};
    sigaltstack(nullptr, &stack);
    notes += (stack.ss_flags & SS_DISABLE) == 0 && stack.ss_size >= 16384 ? "stack set;" : "no stack;";
    children::write_note(notes.c_str());
    runtime::end_program(0);
  });
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.notes, "SIGXFSZ ignored;default without a terminal;on the alternate stack;stack set;");
}

TEST(Termination, AnIgnoredHangupStaysIgnored) {
  const auto ended = children::run([] {
    signal(SIGHUP, SIG_IGN);  // as under nohup
    runtime::program_start();
    host::install_ending_signal_handlers();
    struct sigaction now {};
    sigaction(SIGHUP, nullptr, &now);
    children::write_note(now.sa_handler == SIG_IGN ? "ignored;" : "caught;");
    // An ignored signal does nothing here and the child goes on to exit with 0; a caught or
    // default one would end it by the signal and fail the exited check.
    raise(SIGHUP);
    runtime::end_program(0);
  });
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.code, 0);
  EXPECT_EQ(ended.notes, "ignored;");
}

TEST(StartUp, MissingStandardDescriptorsStayClosedAndTaken) {
  const auto ended = children::run([] {
    // Closed before the start, as when a parent process launches the program without these
    // descriptors.
    close(0);
    close(2);
    runtime::program_start();
    std::string notes;
    char byte = 0;
    // EBADF is also what a read gives on a descriptor that is open but not for reading, so number
    // 0 can be taken and still fail like a closed one.
    notes += read(0, &byte, 1) < 0 && errno == EBADF ? "0 reads fail;" : "0 reads;";
    notes += write(2, "x", 1) < 0 && errno == EBADF ? "2 writes fail;" : "2 writes;";
    // open returns the lowest free number, so a result above 2 proves that 0 and 2 are occupied.
    // Otherwise a data file could become number 2 and receive the error output.
    const int opened = open("/dev/null", O_RDONLY);
    notes += opened > 2 ? "a file opened later takes another number;" : "a file took a standard number;";
    struct stat status {};
    fstat(1, &status);
    // Descriptor 1 was left open as the child's output pipe; still being a FIFO shows that the
    // start did not replace it.
    notes += S_ISFIFO(status.st_mode) ? "1 untouched;" : "1 replaced;";
    children::write_note(notes.c_str());
    runtime::end_program(0);
  });
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.notes, "0 reads fail;2 writes fail;a file opened later takes another number;1 untouched;");
}

TEST(StartUp, StartValues) {
  const auto ended = children::run([] {
    // Each value is first set to something other than its start value, so "fresh;" can only come
    // from program_start resetting it, not from the zeros of static storage.
    runtime::record_io_error(5);
    runtime::run_state.termination_code = 9;
    runtime::run_state.has_error_location = true;
    runtime::file_open_mode = 0;
    runtime::program_start();
    const auto& state = runtime::run_state;
    const bool fresh = runtime::pending_io_code() == 0 && state.termination_code == 0 &&
                       !state.has_error_location && state.standard_files.close_input == nullptr &&
                       state.standard_files.close_output == nullptr && runtime::file_open_mode == 2;
    children::write_note(fresh ? "fresh;" : "stale;");
    runtime::end_program(0);
  });
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.notes, "fresh;");
}

}  // namespace
