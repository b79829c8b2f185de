// SPDX-License-Identifier: MIT
#pragma once
// The pseudo-terminal session: runs a program as a user would see it, in a real
// pseudo-terminal whose screen is kept by libvterm. Runs with no controlling terminal, the
// temporary folder and the other shared helpers are in support.h.
//
//   pty_test::PtyOptions options;
//   options.cwd = dir.path();
//   auto s = pty_test::PtySession::start({"/path/to/prog"}, options);
//   ASSERT_TRUE(s->wait_for_text("Enter a real value: ", pty_test::kDeadline)) << s->screen();
//   s->type("1.5\r");
//   EXPECT_EQ(s->wait_exit(pty_test::kDeadline), 0);
//   EXPECT_EQ(s->terminal_settings(), s->terminal_settings_before());
//
// Single-threaded: the child's output is read, and its cursor-position queries (ESC [ 6 n)
// are answered, only inside the wait_* calls. After start(), wait for something (the
// prompt) before reading the screen; a program that asks for the cursor gets its answer as
// soon as the test waits.
//
// The child starts with the clean environment of test_support::program_args (LANG and LC_*
// unset).
// argv[0] is run as given (no PATH search). All signals are set to their default action
// and unblocked in the child.
//
// Positions are 0-based (libvterm's); the report a program reads is 1-based.

#include <sys/types.h>

#include "tests/support/support.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace pty_test {

using test_support::kDeadline;

struct PtyOptions {
  int rows = 25, cols = 80;
  int cursor_row = 0, cursor_col = 0;    // where the terminal's cursor stands at start
  std::vector<std::string> screen_rows;  // text already on rows 0, 1, ... at start (UTF-8)
  std::string cwd;                       // working directory of the child; empty: inherited
  bool answer_cursor_query = true;       // false: every terminal reply is dropped
  int answer_delay_ms = 0;               // replies reach the program this much later
  bool keep_input_queue = false;         // hold a slave descriptor, so that input_left() can
                                         // read what the child left queued (the master then
                                         // never reports EIO: end runs with wait_exit)
  bool as_job = false;                   // run the program as the foreground job of a
                                         // minimal shell (see stop_job)
  bool shell_ignores_hangup = false;     // under as_job: the shell ignores SIGHUP and passes
                                         // none on, so the job meets a hangup only as the
                                         // end of its input
  std::vector<int> ignored_signals;      // ignored in the program at start (nohup: SIGHUP)
  std::string typed_ahead;               // written to the pty before the child is exec'd
  std::vector<std::string> env;          // "NAME=value" entries; empty: the clean default
  std::optional<uid_t> uid;              // run as this user and the group of that number (root only)
};

class PtySession {
 public:
  // nullptr when the pty or the process cannot be made (the reason goes to stderr).
  static std::unique_ptr<PtySession> start(const std::vector<std::string>& argv,
                                           const PtyOptions& options = {});
  ~PtySession();  // SIGKILLs and reaps a child that is still running
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  void type(std::string_view bytes);  // keys as a terminal sends them (Enter is "\r")

  // Pumps the child's output into the screen until cond() holds (true) or the deadline
  // passes or the child's side is closed and drained with cond() still false (false).
  // cond() is also checked every few milliseconds without output (settings, files).
  bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds deadline);
  // The text on any one row, its trailing blanks included ("Enter a real value: ").
  bool wait_for_text(std::string_view utf8, std::chrono::milliseconds deadline);
  bool wait_for_cursor(int row, int col, std::chrono::milliseconds deadline);
  // Pumps until the child has closed the terminal (EIO on the master), e.g. after exit.
  bool wait_for_eof(std::chrono::milliseconds deadline);

  std::string row(int r) const;       // UTF-8 text of row r, trailing blanks trimmed
  std::string screen() const;         // all rows, '\n'-joined, for failure messages
  char32_t cell(int r, int c) const;  // a blank cell is U' '
  int cursor_row() const;
  int cursor_col() const;
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int bells() const { return bells_; }
  const std::string& output() const { return output_; }  // every byte the child wrote

  // Drains the terminal, then reaps the child: its exit code, or 128 + signal number;
  // nullopt if it has not ended by the deadline (it is still running then).
  std::optional<int> wait_exit(std::chrono::milliseconds deadline);
  bool exited_by_signal() const { return signaled_; }
  int term_signal() const { return term_signal_; }

  // The slave's termios as comparable text (flags, speeds and every control character in
  // hex, like `stty -g`). _before is read from the fresh pty before the child was exec'd;
  // the other is read now (also valid after the child has ended).
  const std::string& terminal_settings_before() const { return settings_before_; }
  std::string terminal_settings() const;

  void send_signal(int sig);  // to the child process only (the minimal shell under as_job)

  // Under as_job: SIGTSTP to the job; the shell, once the job has stopped, takes the terminal
  // back and writes a job line ("\r\n[1]+  Stopped\r\n"). continue_job gives the terminal
  // back to the job and sends it SIGCONT, as `fg` does. The shell exits as the job did (by
  // the same signal, if one ended it).
  // background_job continues a stopped job and leaves the terminal with the shell, as `bg`
  // does; foreground_job gives the job the terminal and sends SIGCONT only when the shell saw
  // it stop, as `fg` does (a job running in the background gets no SIGCONT).
  void stop_job();
  void continue_job();
  void background_job();
  void foreground_job();

  // New window size: the pty's (the foreground job gets SIGWINCH) and the screen's.
  void resize(int rows, int cols);
  // Closes the master side: the terminal hangs up under the program.
  void hang_up();
  // Under keep_input_queue: every byte still queued on the terminal's input, read without
  // waiting (what the shell would read next). The settings are left as they were.
  std::string input_left();
  pid_t pid() const { return pid_; }

 private:
  PtySession() = default;
  bool pump(std::chrono::steady_clock::time_point until);  // false once the master is at EOF
  void send_due_answers();
  void feed(const char* bytes, size_t n);
  static void on_vterm_output(const char* bytes, size_t len, void* user);
  static int on_bell(void* user);

  ::VTerm* vt_ = nullptr;
  ::VTermScreen* vscreen_ = nullptr;
  int master_ = -1;
  int slave_ = -1;
  int answer_delay_ms_ = 0;
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> delayed_answers_;
  pid_t pid_ = -1;
  int rows_ = 0, cols_ = 0;
  bool answer_queries_ = true;
  bool eof_ = false;
  bool reaped_ = false;
  bool signaled_ = false;
  int term_signal_ = 0;
  int exit_code_ = 0;
  int bells_ = 0;
  std::string output_;
  std::string settings_before_;
};

// termios as comparable text, the form terminal_settings() uses.
std::string termios_text(int fd);

}  // namespace pty_test
