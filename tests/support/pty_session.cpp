// SPDX-License-Identifier: MIT
#include "tests/support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <sstream>

namespace pty_test {
namespace {

using Clock = std::chrono::steady_clock;
using test_support::poll_timeout_ms;
using test_support::write_all;

// The minimal shell of as_job, in the forked child: its job, whether it knows the job stopped,
// and what each of its commands (a signal from the test) does.
pid_t shell_job = -1;
// Written by the signal handler as well as by the loop in run_as_shell, hence volatile
// sig_atomic_t.
volatile sig_atomic_t shell_job_stopped = 0;
// SIGRTMIN is a run-time value in glibc, not a constant expression, so shell_on_signal compares
// with an if chain where a switch would not compile.
const int shell_background_command = SIGRTMIN;
const int shell_foreground_command = SIGRTMIN + 1;

// The negative pid addresses the whole process group, so processes the job forked inside its group
// continue too. The flag is cleared by hand because the waitpid in run_as_shell does not ask for
// WCONTINUED and so never reports a continue.
void shell_continue_job() {
  shell_job_stopped = 0;
  kill(-shell_job, SIGCONT);
}

// Runs as a signal handler, mostly while the shell is blocked in waitpid, so it keeps to
// async-signal-safe calls: kill and tcsetpgrp.
void shell_on_signal(int sig) {
  if (sig == SIGUSR1) {
    // Only asks for the stop. shell_job_stopped is set later, when waitpid reports that the job
    // really stopped, since a program may catch or ignore SIGTSTP.
    kill(-shell_job, SIGTSTP);
  } else if (sig == SIGUSR2) {
    // The terminal is handed over before SIGCONT: a job that woke up while still in the background
    // would get SIGTTIN at its first read.
    tcsetpgrp(0, shell_job);
    shell_continue_job();
  } else if (sig == shell_background_command) {
    // No tcsetpgrp here, so the shell's group stays in the foreground while the job runs.
    shell_continue_job();
  } else if (sig == shell_foreground_command) {
    // As `fg` does: a job that runs already (in the background) gets the terminal only.
    tcsetpgrp(0, shell_job);
    if (shell_job_stopped) shell_continue_job();
  }
}

// Starts the job in its own process group in the foreground, then follows it as a shell does.
[[noreturn]] void run_as_shell(const std::function<void()>& exec_job, bool ignore_hangup) {
  // tcsetpgrp called from a background group raises SIGTTOU, which by default would stop the
  // caller. Ignoring it before the fork covers both the shell, when it takes the terminal back,
  // and the job, which inherits the setting for its own tcsetpgrp below.
  signal(SIGTTOU, SIG_IGN);
  shell_job = fork();
  if (shell_job == 0) {
    setpgid(0, 0);
    tcsetpgrp(0, getpgrp());
    exec_job();
  }
  // Set after the fork, so the job does not inherit the ignored SIGHUP.
  if (ignore_hangup) signal(SIGHUP, SIG_IGN);
  // Repeats what the job does for itself. Whichever process runs first after the fork, the group
  // exists and owns the terminal before that process goes on.
  setpgid(shell_job, shell_job);
  tcsetpgrp(0, shell_job);
  struct sigaction action {};
  action.sa_handler = shell_on_signal;
  // With SA_RESTART the waitpid below resumes after a command signal instead of failing with
  // EINTR.
  action.sa_flags = SA_RESTART;
  for (const int command : {SIGUSR1, SIGUSR2, shell_background_command, shell_foreground_command})
    sigaction(command, &action, nullptr);
  for (;;) {
    int status = 0;
    // WUNTRACED makes a stop return as well as an end, and those are the two cases handled below.
    if (waitpid(shell_job, &status, WUNTRACED) != shell_job) continue;
    if (WIFSTOPPED(status)) {
      shell_job_stopped = 1;
      tcsetpgrp(0, getpgrp());
      // The explicit CR brings the line to column 0 even if the stopped job left output processing
      // off. The write drops the string's closing NUL.
      const char line[] = "\r\n[1]+  Stopped\r\n";
      (void)!write(1, line, sizeof line - 1);
      continue;
    }
    tcsetpgrp(0, getpgrp());
    // Ends the shell by the job's own signal, so the session's waitpid sees a signalled child just
    // as it would without the shell. The default action and an empty mask are needed for kill to
    // take effect; the _exit is the fallback, for SIGTERM with 128 + 15 = 143.
    if (WIFSIGNALED(status)) {
      signal(WTERMSIG(status), SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      kill(getpid(), WTERMSIG(status));
      _exit(128 + WTERMSIG(status));
    }
    _exit(WEXITSTATUS(status));
  }
}

// Encodes one code point: the lead byte carries the length and the top bits, each following byte
// six more. U+20AC takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Four bytes from U+10000 up: U+1F600 gives F0 9F 98 80.
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// libvterm marks the right half of a double-width character with this value.
constexpr uint32_t kWideContinuation = 0xFFFFFFFFu;

// Rebuilds a row from its cells. Cells never written become spaces, so gaps made by cursor
// movement match as blanks. A double-width character appears once, so byte or character offsets in
// the text are not column numbers.
std::string row_text(const VTermScreen* screen, int r, int cols, bool trim) {
  std::string text;
  for (int c = 0; c < cols; ++c) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
    if (cell.chars[0] == kWideContinuation) continue;
    if (cell.chars[0] == 0) {
      text += ' ';
      continue;
    }
    // A cell holds a base character and its combining marks, ended by 0 unless the array is full.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) append_utf8(text, cell.chars[i]);
  }
  // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole text is
  // erased.
  if (trim) text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The two outputs are written only for a signal, so the caller must have set them to "no signal"
// beforehand. wait_exit waits without WUNTRACED, so a stop does not arrive here.
int decode_wait_status(int status, bool& signaled, int& sig) {
  if (WIFSIGNALED(status)) {
    signaled = true;
    sig = WTERMSIG(status);
    return 128 + sig;
  }
  return WEXITSTATUS(status);
}

}  // namespace

std::string termios_text(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return std::string("tcgetattr failed: ") + strerror(errno);
  char buf[32];
  std::string text;
  for (unsigned long v :
       {static_cast<unsigned long>(t.c_iflag), static_cast<unsigned long>(t.c_oflag),
        static_cast<unsigned long>(t.c_cflag), static_cast<unsigned long>(t.c_lflag),
        static_cast<unsigned long>(cfgetispeed(&t)), static_cast<unsigned long>(cfgetospeed(&t))}) {
    snprintf(buf, sizeof buf, "%lx:", v);
    text += buf;
  }
  for (size_t i = 0; i < NCCS; ++i) {
    snprintf(buf, sizeof buf, i + 1 < NCCS ? "%x:" : "%x", static_cast<unsigned>(t.c_cc[i]));
    text += buf;
  }
  return text;
}

// The order matters: the screen is prepared first, then the child is forked but held on a pipe
// while the parent reads the untouched settings and queues the typed-ahead keys, and only then is
// it released to exec.
std::unique_ptr<PtySession> PtySession::start(const std::vector<std::string>& argv,
                                              const PtyOptions& options) {
  if (argv.empty()) return nullptr;
  // The constructor is private, so make_unique cannot be used.
  std::unique_ptr<PtySession> s(new PtySession());
  s->rows_ = options.rows;
  s->cols_ = options.cols;
  s->answer_queries_ = options.answer_cursor_query;
  s->answer_delay_ms_ = options.answer_delay_ms;

  s->vt_ = vterm_new(options.rows, options.cols);
  vterm_set_utf8(s->vt_, 1);
  s->vscreen_ = vterm_obtain_screen(s->vt_);
  // libvterm keeps the pointer to this table, so the table must outlive the sessions; being
  // static, one serves them all. The session itself is passed as the user pointer.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks cb{};
    cb.bell = &PtySession::on_bell;
    return cb;
  }();
  vterm_screen_set_callbacks(s->vscreen_, &callbacks, s.get());
  vterm_screen_reset(s->vscreen_, 1);

  // The screen the program finds: prefilled rows, then the cursor where the test wants it.
  // Fed before the output callback exists, so none of this reaches the program.
  std::string setup;
  for (size_t r = 0; r < options.screen_rows.size(); ++r)
    setup += "\x1b[" + std::to_string(r + 1) + ";1H" + options.screen_rows[r];
  // Cursor addressing is 1-based while the options are 0-based: row 5, column 10 becomes ESC [ 6 ;
  // 11 H.
  setup +=
      "\x1b[" + std::to_string(options.cursor_row + 1) + ";" + std::to_string(options.cursor_col + 1) + "H";
  vterm_input_write(s->vt_, setup.data(), setup.size());
  vterm_output_set_callback(s->vt_, &PtySession::on_vterm_output, s.get());

  const test_support::ExecArgs exec_args = test_support::program_args(argv, options.env, options.uid);
  int go[2];
  // Close-on-exec keeps both ends of the pipe out of the program.
  if (pipe2(go, O_CLOEXEC) != 0) {
    perror("pty_session: pipe2");
    return nullptr;
  }
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(options.rows);
  ws.ws_col = static_cast<unsigned short>(options.cols);
  // The child gets the slave as its stdin, stdout, stderr and controlling terminal, with the
  // window size already set.
  pid_t pid = forkpty(&s->master_, nullptr, nullptr, &ws);
  if (pid < 0) {
    perror("pty_session: forkpty");
    close(go[0]);
    close(go[1]);
    return nullptr;
  }
  if (pid == 0) {
    // Held until the parent has read the fresh settings and queued the typed-ahead keys.
    close(go[1]);
    char c;
    ssize_t n;
    while ((n = read(go[0], &c, 1)) < 0 && errno == EINTR) {
    }
    // End of file means the parent went away without releasing the child. It can be seen only
    // because the child closed its own copy of the write end above.
    if (n != 1) _exit(127);
    if (options.as_job)
      run_as_shell(
          [&] { test_support::exec_program(exec_args, options.cwd, options.uid, options.ignored_signals); },
          options.shell_ignores_hangup);
    test_support::exec_program(exec_args, options.cwd, options.uid, options.ignored_signals);
  }
  close(go[0]);
  s->pid_ = pid;
  // Opened before the child is released, so the slave is held before the program can end. O_NOCTTY
  // keeps it from becoming the test process's controlling terminal.
  if (options.keep_input_queue) s->slave_ = open(ptsname(s->master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
  // On Linux, tcgetattr on the master reports the slave's settings.
  s->settings_before_ = termios_text(s->master_);
  if (!options.typed_ahead.empty())
    write_all(s->master_, options.typed_ahead.data(), options.typed_ahead.size());
  write_all(go[1], "g", 1);
  close(go[1]);
  return s;
}

// Also runs when start gives up halfway, so each resource is tested first. The reaped_ check keeps
// the signal from a pid the system may have given to another process. vscreen_ belongs to vt_ and
// goes with it.
PtySession::~PtySession() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  if (vt_) vterm_free(vt_);
}

// libvterm calls this from inside vterm_input_write, that is, while feed is handling the child's
// output. The delay is the same for the whole session, so delayed_answers_ stays sorted by due
// time and the other methods need to look only at its front.
void PtySession::on_vterm_output(const char* bytes, size_t len, void* user) {
  auto* s = static_cast<PtySession*>(user);
  if (!s->answer_queries_ || s->master_ < 0) return;
  if (s->answer_delay_ms_ <= 0) {
    write_all(s->master_, bytes, len);
    return;
  }
  s->delayed_answers_.emplace_back(Clock::now() + std::chrono::milliseconds(s->answer_delay_ms_),
                                   std::string(bytes, len));
}

void PtySession::send_due_answers() {
  while (!delayed_answers_.empty() && delayed_answers_.front().first <= Clock::now() && master_ >= 0) {
    write_all(master_, delayed_answers_.front().second.data(), delayed_answers_.front().second.size());
    delayed_answers_.erase(delayed_answers_.begin());
  }
}

int PtySession::on_bell(void* user) {
  ++static_cast<PtySession*>(user)->bells_;
  return 1;
}

// Passing bytes to libvterm may call on_vterm_output or on_bell before this returns.
void PtySession::feed(const char* bytes, size_t n) {
  output_.append(bytes, n);
  vterm_input_write(vt_, bytes, n);
}

// Does at most one read per call, so callers loop and check their condition between chunks. True
// means only that the terminal is still open, also when the time ran out with nothing read.
bool PtySession::pump(Clock::time_point until) {
  send_due_answers();
  if (eof_) return false;
  // Wakes up for the next delayed answer: with until 5 s away and an answer due in 50 ms, the call
  // returns after about 50 ms and the next call sends the answer.
  if (!delayed_answers_.empty()) until = std::min(until, delayed_answers_.front().first);
  for (;;) {
    pollfd p{master_, POLLIN, 0};
    // The timeout is worked out again on each retry, so interruptions do not lengthen the wait.
    int ready = poll(&p, 1, poll_timeout_ms(until));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return true;
    char buf[4096];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      feed(buf, static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // EIO: every slave descriptor is closed, the child's side is gone.
    eof_ = true;
    return false;
  }
}

void PtySession::type(std::string_view bytes) { write_all(master_, bytes.data(), bytes.size()); }

// The condition is tested before the deadline and the end of file, so it is tried at least once,
// and once more after the last pump.
bool PtySession::wait_until(const std::function<bool()>& cond, std::chrono::milliseconds deadline) {
  const auto until = Clock::now() + deadline;
  for (;;) {
    if (cond()) return true;
    if (eof_ || Clock::now() >= until) return false;
    // Short slices: a condition may turn true without output (terminal settings, files).
    pump(std::min(until, Clock::now() + std::chrono::milliseconds(5)));
  }
}

// Each row is searched separately, so text that wraps onto the next row is not found.
bool PtySession::wait_for_text(std::string_view utf8, std::chrono::milliseconds deadline) {
  return wait_until(
      [&] {
        for (int r = 0; r < rows_; ++r)
          if (row_text(vscreen_, r, cols_, false).find(utf8) != std::string::npos) return true;
        return false;
      },
      deadline);
}

bool PtySession::wait_for_cursor(int row, int col, std::chrono::milliseconds deadline) {
  return wait_until([&] { return cursor_row() == row && cursor_col() == col; }, deadline);
}

bool PtySession::wait_for_eof(std::chrono::milliseconds deadline) {
  const auto until = Clock::now() + deadline;
  while (!eof_ && Clock::now() < until) pump(until);
  return eof_;
}

std::string PtySession::row(int r) const { return row_text(vscreen_, r, cols_, true); }

std::string PtySession::screen() const {
  std::string text;
  for (int r = 0; r < rows_; ++r) {
    if (r) text += '\n';
    text += row(r);
  }
  return text;
}

// Returns only the first code point of the cell, without its combining marks.
char32_t PtySession::cell(int r, int c) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(vscreen_, VTermPos{r, c}, &cell);
  return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
}

int PtySession::cursor_row() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row;
}

int PtySession::cursor_col() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col;
}

// Polls for the end while pumping output, because a child whose output fills the pty would block
// in write and never end. Once the child is reaped, further calls skip the loop and return the
// stored code.
std::optional<int> PtySession::wait_exit(std::chrono::milliseconds deadline) {
  const auto until = Clock::now() + deadline;
  while (!reaped_) {
    int status;
    pid_t got = waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
      reaped_ = true;
      exit_code_ = decode_wait_status(status, signaled_, term_signal_);
      break;
    }
    if (got < 0 && errno != EINTR) return std::nullopt;
    if (Clock::now() >= until) return std::nullopt;
    // Short slices: the child may end without its terminal reporting EIO (a descendant
    // still holds it), and its exit must still be seen promptly.
    auto slice = std::min(until, Clock::now() + std::chrono::milliseconds(5));
    // At end of file pump returns at once, so the slice is slept away here; otherwise the loop
    // would spin.
    if (eof_) {
      poll(nullptr, 0, poll_timeout_ms(slice));
    } else {
      pump(slice);
    }
  }
  // What the child wrote before it ended is still queued in the pty: take all of it.
  while (!eof_) {
    pollfd p{master_, POLLIN, 0};
    // Stops when nothing is queued, as a descendant that holds the slave open would keep EIO from
    // coming. A hangup also counts as ready, so pump gets to read it and set eof_.
    if (poll(&p, 1, 0) <= 0) break;
    pump(Clock::now());
  }
  return exit_code_;
}

// After hang_up there is no master left to ask, and the text is the tcgetattr failure message.
std::string PtySession::terminal_settings() const { return termios_text(master_); }

void PtySession::send_signal(int sig) {
  if (pid_ > 0 && !reaped_) kill(pid_, sig);
}

// These four need as_job: without the shell the signal reaches the program itself, and the default
// action of SIGUSR1 is to end it.
void PtySession::stop_job() { send_signal(SIGUSR1); }
void PtySession::continue_job() { send_signal(SIGUSR2); }
void PtySession::background_job() { send_signal(shell_background_command); }
void PtySession::foreground_job() { send_signal(shell_foreground_command); }

// rows_ and cols_ must follow the size of the libvterm screen, because the row readers use them as
// bounds. The kernel sends SIGWINCH only if the size really changes.
void PtySession::resize(int rows, int cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  vterm_set_size(vt_, rows, cols);
  rows_ = rows;
  cols_ = cols;
  if (master_ >= 0) ioctl(master_, TIOCSWINSZ, &ws);
}

// Setting eof_ ends later waits at once, and output not yet read is lost. The -1 keeps the
// destructor from closing the descriptor twice.
void PtySession::hang_up() {
  if (master_ >= 0) close(master_);
  master_ = -1;
  eof_ = true;
}

std::string PtySession::input_left() {
  std::string left;
  if (slave_ < 0) return left;
  termios saved{};
  tcgetattr(slave_, &saved);
  // In canonical mode read hands out finished lines only, so ICANON goes off to reach a half-typed
  // one. VMIN and VTIME of 0 make read return 0 on an empty queue, which ends the loop.
  termios now = saved;
  now.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  now.c_cc[VMIN] = 0;
  now.c_cc[VTIME] = 0;
  // TCSANOW leaves the queue alone; TCSAFLUSH would throw away the input to be read.
  tcsetattr(slave_, TCSANOW, &now);
  char buf[4096];
  ssize_t n;
  while ((n = read(slave_, buf, sizeof buf)) > 0) left.append(buf, static_cast<size_t>(n));
  tcsetattr(slave_, TCSANOW, &saved);
  return left;
}

}  // namespace pty_test
