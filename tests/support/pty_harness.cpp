/*
 * Runs programs for tests, on a pseudo-terminal or on plain pipes, and captures what they do. For
 * a terminal session, start forks the program behind a one-byte gate; pump then moves its output
 * from the pty master into a raw log and a libvterm screen, and libvterm's replies to queries go
 * back as keyboard input. The waiting methods drive pump, so the screen, the cursor and delayed
 * answers advance only while a test waits. Destroying a session kills and reaps a program that has
 * not been reaped yet. The pipe runner shares the exec and status helpers.
 */
#include "tests/support/pty_harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace pty_test {
namespace {

using Clock = std::chrono::steady_clock;

// argv and envp as the NULL-terminated arrays execve takes; built before fork, since the
// child may only make async-signal-safe calls.
struct ExecArgs {
  // Filled completely before any pointer is taken: later growth could move the strings and leave
  // argv and envp dangling. A copied ExecArgs would still point into the source's strings, so it
  // is passed by reference.
  std::vector<std::string> storage;
  std::vector<char*> argv, envp;

  ExecArgs(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    storage = args;
    storage.insert(storage.end(), env.begin(), env.end());
    // The first args.size() strings go to argv and the rest to envp: with 2 arguments and 3
    // variables, indexes 0 and 1 are arguments and 2 to 4 are variables.
    for (size_t i = 0; i < storage.size(); ++i)
      (i < args.size() ? argv : envp).push_back(storage[i].data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
  }
};

// A non-empty list replaces the defaults as a whole, so a caller who sets one variable must also
// give TERM and PATH if the program needs them.
std::vector<std::string> environment_for_child(const std::vector<std::string>& given) {
  if (!given.empty()) return given;
  std::vector<std::string> env{"TERM=xterm-256color", "PATH=/usr/bin:/bin"};
  // The sanitizers' settings of the test run reach the programs under test too.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = getenv(name)) env.push_back(std::string(name) + "=" + value);
  return env;
}

// In the child between fork and exec: the test process may block or ignore signals that
// the program under test must see in their default state.
void reset_signals_in_child() {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  // execve turns caught signals back to their default by itself but keeps ignored ones ignored, so
  // they are reset here. The mask survives execve too; it is cleared last, so that a pending
  // signal meets the default action and not a handler of the test process.
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);  // fails harmlessly for KILL, STOP
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Closes descriptors 3 and up, so the program starts with just stdin, stdout and stderr, even if
// something in the test process opened others without close-on-exec.
void close_inherited_fds() { syscall(SYS_close_range, 3U, ~0U, 0U); }

// The minimal shell of as_job, in the forked child: its job and what SIGUSR1 and SIGUSR2 do.
pid_t shell_job = -1;

void shell_on_signal(int sig) {
  if (sig == SIGUSR1) {
    kill(-shell_job, SIGTSTP);
  } else {
    tcsetpgrp(0, shell_job);
    kill(-shell_job, SIGCONT);
  }
}

// Starts the job in its own process group in the foreground, then follows it as a shell does.
[[noreturn]] void run_as_shell(const std::function<void()>& exec_job) {
  // tcsetpgrp from a background group raises SIGTTOU, which would stop the caller. Ignoring it
  // before the fork covers both the shell, when it takes the terminal back, and the job, which
  // calls tcsetpgrp right after leaving the foreground group.
  signal(SIGTTOU, SIG_IGN);
  shell_job = fork();
  if (shell_job == 0) {
    setpgid(0, 0);
    tcsetpgrp(0, getpgrp());
    exec_job();
  }
  setpgid(shell_job, shell_job);
  tcsetpgrp(0, shell_job);
  struct sigaction action {};
  action.sa_handler = shell_on_signal;
  action.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &action, nullptr);
  sigaction(SIGUSR2, &action, nullptr);
  for (;;) {
    int status = 0;
    if (waitpid(shell_job, &status, WUNTRACED) != shell_job) continue;
    if (WIFSTOPPED(status)) {
      tcsetpgrp(0, getpgrp());
      const char line[] = "\r\n[1]+  Stopped\r\n";
      (void)!write(1, line, sizeof line - 1);
      continue;
    }
    tcsetpgrp(0, getpgrp());
    if (WIFSIGNALED(status)) {
      // The shell ends by the same signal as its job, so the test sees the job's fate through it.
      // That needs the default action and an empty mask: SIGUSR1, for example, has a handler here.
      // _exit is the fallback if the signal does not end the process.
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

// Becomes the program, or exits with 126 when the user cannot be changed and 127 when chdir or
// execve fails. Messages go out by plain write, because stdio is not async-signal-safe after a
// fork.
[[noreturn]] void exec_in_child(const ExecArgs& args, const std::string& cwd, std::optional<uid_t> uid,
                               const std::vector<int>& ignored = {}) {
  close_inherited_fds();
  reset_signals_in_child();
  // Must follow the reset, which would undo it; ignored signals stay ignored across execve.
  for (int sig : ignored) signal(sig, SIG_IGN);
  // Groups and gid must change while the process is still root; after setuid it may no longer do
  // so. The uid's number also serves as the gid. chdir comes later, so the folder is checked with
  // the new user's rights.
  if (uid && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(*uid)) != 0 || setuid(*uid) != 0)) {
    const char msg[] = "pty_harness: cannot change user\n";
    (void)!write(2, msg, sizeof msg - 1);
    _exit(126);
  }
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
    const char msg[] = "pty_harness: chdir failed\n";
    (void)!write(2, msg, sizeof msg - 1);
    _exit(127);
  }
  execve(args.argv[0], args.argv.data(), args.envp.data());
  const char msg[] = "pty_harness: execve failed\n";
  (void)!write(2, msg, sizeof msg - 1);
  _exit(127);
}

// A program run as another user must be reachable by that user, and the build tree may lie
// in a folder only its owner can enter (a clone under a mode-700 home or mktemp -d, tested
// as root). Such a run starts a copy, kept in a folder of /tmp that everyone can enter and
// removed when the test process ends.
std::vector<std::string> runnable_as(const std::vector<std::string>& argv, std::optional<uid_t> uid) {
  if (!uid || argv.empty()) return argv;
  struct CopyFolder {
    std::string path;
    CopyFolder() {
      // mkdtemp writes the final name into pattern and makes the folder with mode 700, hence the
      // chmod. On failure path stays empty and the run falls back to the given argv.
      std::string pattern = "/tmp/pty_harness.XXXXXX";
      if (mkdtemp(pattern.data()) && chmod(pattern.c_str(), 0755) == 0) path = pattern;
    }
    ~CopyFolder() {
      std::error_code ec;
      if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
  };
  // Created by the first run that names a uid and shared by later ones; a program with the same
  // file name overwrites the earlier copy.
  static const CopyFolder folder;
  if (folder.path.empty()) return argv;
  const std::string copy = folder.path + "/" + std::filesystem::path(argv[0]).filename().string();
  std::error_code ec;
  std::filesystem::copy_file(argv[0], copy, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec || chmod(copy.c_str(), 0755) != 0) return argv;
  std::vector<std::string> result = argv;
  result[0] = copy;
  return result;
}

// Carries on after short writes and EINTR. With n of 0 it returns true without writing; on another
// error it returns false, and part of the bytes may already be out.
bool write_all(int fd, const char* bytes, size_t n) {
  while (n > 0) {
    ssize_t done = write(fd, bytes, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

// Rounds up, so 0.3 ms left becomes 1 and not a 0 that would make the caller spin. A time in the
// past gives 0, which makes poll look without waiting; the cap of 60000 keeps the cast to int in
// range.
int poll_timeout_ms(Clock::time_point until) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60000));
}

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
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// libvterm marks the right half of a double-width character with this value.
constexpr uint32_t kWideContinuation = 0xFFFFFFFFu;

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
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) append_utf8(text, cell.chars[i]);
  }
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
  // erased.
  if (trim) text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Death by a signal takes the form a shell gives it: SIGKILL (9) becomes 137. A program may also
// exit with 137 itself, so signaled tells the two apart; it and sig are left untouched on a normal
// exit.
int decode_wait_status(int status, bool& signaled, int& sig) {
  if (WIFSIGNALED(status)) {
    signaled = true;
    sig = WTERMSIG(status);
    return 128 + sig;
  }
  return WEXITSTATUS(status);
}

}  // namespace

// Only a privileged process can switch to another user, so without root there is no value and the
// caller has no second user to run as.
std::optional<uid_t> unprivileged_uid() {
  if (geteuid() != 0) return std::nullopt;
  return static_cast<uid_t>(65534);
}

std::string termios_text(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return std::string("tcgetattr failed: ") + strerror(errno);
  char buf[32];
  std::string text;
  for (unsigned long v : {static_cast<unsigned long>(t.c_iflag), static_cast<unsigned long>(t.c_oflag),
                          static_cast<unsigned long>(t.c_cflag), static_cast<unsigned long>(t.c_lflag),
                          static_cast<unsigned long>(cfgetispeed(&t)),
                          static_cast<unsigned long>(cfgetospeed(&t))}) {
    snprintf(buf, sizeof buf, "%lx:", v);
    text += buf;
  }
  for (size_t i = 0; i < NCCS; ++i) {
    snprintf(buf, sizeof buf, i + 1 < NCCS ? "%x:" : "%x", static_cast<unsigned>(t.c_cc[i]));
    text += buf;
  }
  return text;
}

std::unique_ptr<PtySession> PtySession::start(const std::vector<std::string>& argv,
                                              const PtyOptions& options) {
  if (argv.empty()) return nullptr;
  std::unique_ptr<PtySession> s(new PtySession());
  s->rows_ = options.rows;
  s->cols_ = options.cols;
  s->answer_queries_ = options.answer_cursor_query;
  s->answer_delay_ms_ = options.answer_delay_ms;

  s->vt_ = vterm_new(options.rows, options.cols);
  vterm_set_utf8(s->vt_, 1);
  s->vscreen_ = vterm_obtain_screen(s->vt_);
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
  // Escape sequences count from 1, the options from 0: cursor_row 4 and cursor_col 0 give
  // ESC[5;1H.
  setup += "\x1b[" + std::to_string(options.cursor_row + 1) + ";" + std::to_string(options.cursor_col + 1) + "H";
  vterm_input_write(s->vt_, setup.data(), setup.size());
  vterm_output_set_callback(s->vt_, &PtySession::on_vterm_output, s.get());

  ExecArgs exec_args(runnable_as(argv, options.uid), environment_for_child(options.env));
  int go[2];
  if (pipe2(go, O_CLOEXEC) != 0) {
    perror("pty_harness: pipe2");
    return nullptr;
  }
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(options.rows);
  ws.ws_col = static_cast<unsigned short>(options.cols);
  pid_t pid = forkpty(&s->master_, nullptr, nullptr, &ws);
  if (pid < 0) {
    perror("pty_harness: forkpty");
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
    if (n != 1) _exit(127);
    if (options.as_job)
      run_as_shell([&] { exec_in_child(exec_args, options.cwd, options.uid, options.ignored_signals); });
    exec_in_child(exec_args, options.cwd, options.uid, options.ignored_signals);
  }
  close(go[0]);
  s->pid_ = pid;
  // This extra slave descriptor keeps unread input available to input_left after the program ends.
  // While it is open the master reports no EIO, so the program's end alone does not set eof_.
  // O_NOCTTY keeps the pty from becoming the test process's controlling terminal.
  if (options.keep_input_queue) s->slave_ = open(ptsname(s->master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
  s->settings_before_ = termios_text(s->master_);
  if (!options.typed_ahead.empty())
    write_all(s->master_, options.typed_ahead.data(), options.typed_ahead.size());
  write_all(go[1], "g", 1);
  close(go[1]);
  return s;
}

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

void PtySession::feed(const char* bytes, size_t n) {
  output_.append(bytes, n);
  vterm_input_write(vt_, bytes, n);
}

// Does one step: sends the answers that are due, then waits for output until the given time and
// reads at most one chunk. False means the terminal has closed; true does not say whether bytes
// came.
bool PtySession::pump(Clock::time_point until) {
  send_due_answers();
  if (eof_) return false;
  if (!delayed_answers_.empty()) until = std::min(until, delayed_answers_.front().first);
  for (;;) {
    pollfd p{master_, POLLIN, 0};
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

bool PtySession::wait_until(const std::function<bool()>& cond, std::chrono::milliseconds deadline) {
  const auto until = Clock::now() + deadline;
  for (;;) {
    // Tested before the time, so the condition gets a look even with a deadline of 0, and one more
    // after the last output before eof_ ends the wait.
    if (cond()) return true;
    if (eof_ || Clock::now() >= until) return false;
    // Short slices: a condition may turn true without output (terminal settings, files).
    pump(std::min(until, Clock::now() + std::chrono::milliseconds(5)));
  }
}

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

// Returns nothing at the deadline and may then be called again; once the child is reaped, later
// calls return the stored code. waitpid comes before the time check, so a deadline of 0 still
// notices a child that has ended.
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
    if (eof_) {
      poll(nullptr, 0, poll_timeout_ms(slice));
    } else {
      pump(slice);
    }
  }
  // What the child wrote before it ended is still queued in the pty: take all of it.
  while (!eof_) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) break;
    pump(Clock::now());
  }
  return exit_code_;
}

std::string PtySession::terminal_settings() const { return termios_text(master_); }

void PtySession::send_signal(int sig) {
  if (pid_ > 0 && !reaped_) kill(pid_, sig);
}

void PtySession::stop_job() { send_signal(SIGUSR1); }
void PtySession::continue_job() { send_signal(SIGUSR2); }

void PtySession::resize(int rows, int cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  vterm_set_size(vt_, rows, cols);
  rows_ = rows;
  cols_ = cols;
  if (master_ >= 0) ioctl(master_, TIOCSWINSZ, &ws);
}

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
  termios now = saved;
  now.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  now.c_cc[VMIN] = 0;
  now.c_cc[VTIME] = 0;
  tcsetattr(slave_, TCSANOW, &now);
  char buf[4096];
  ssize_t n;
  while ((n = read(slave_, buf, sizeof buf)) > 0) left.append(buf, static_cast<size_t>(n));
  tcsetattr(slave_, TCSANOW, &saved);
  return left;
}

// Feeds stdin and collects both outputs in one poll loop, then reaps the child. exit_code is set
// only if the child ended in time; after a timeout it keeps its default, beside the output read so
// far.
StreamResult run_without_terminal(const std::vector<std::string>& argv, std::string_view stdin_bytes,
                                  const StreamOptions& options) {
  StreamResult result;
  if (argv.empty()) return result;
  signal(SIGPIPE, SIG_IGN);  // a child that stops reading must not end the test process
  ExecArgs exec_args(runnable_as(argv, options.uid), environment_for_child(options.env));
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    perror("pty_harness: pipe2");
    return result;
  }
  pid_t pid = fork();
  if (pid < 0) {
    perror("pty_harness: fork");
    return result;
  }
  if (pid == 0) {
    setsid();  // no controlling terminal: /dev/tty cannot be opened
    // dup2 clears close-on-exec on the copies, so these three survive execve while the original
    // pipe ends do not.
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    exec_in_child(exec_args, options.cwd, options.uid);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // With a blocking write both sides could hang: the child waiting for room in its output pipe,
  // the parent for room in the child's stdin.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  int in_fd = in[1];
  size_t written = 0;
  if (stdin_bytes.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  int out_fd = out[0], err_fd = err[0];
  const auto until = Clock::now() + options.deadline;
  bool timed_out = false;
  // Ends on end of file, not on the child's exit: a descendant that still holds an output pipe
  // keeps the loop running up to the deadline.
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd p[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {in_fd, POLLOUT, 0}};
    int ready = poll(p, 3, poll_timeout_ms(until));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timed_out = true;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (p[i].revents == 0) continue;
      char buf[4096];
      ssize_t n = read(p[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(p[i].fd);
        (i == 0 ? out_fd : err_fd) = -1;
      }
    }
    if (in_fd >= 0 && p[2].revents != 0) {
      ssize_t n = write(in_fd, stdin_bytes.data() + written, stdin_bytes.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // Closing after the last byte gives the child end of file. EPIPE, from a child that stopped
      // reading, ends the feeding too, while its output is still collected.
      if ((n < 0 && errno != EINTR && errno != EAGAIN) || written == stdin_bytes.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
  }
  for (int fd : {in_fd, out_fd, err_fd})
    if (fd >= 0) close(fd);
  // Both output pipes closed: the child has normally ended; wait for it within the deadline.
  int status = 0;
  if (timed_out) kill(pid, SIGKILL);
  for (;;) {
    // Polls about every millisecond while there is time left; after SIGKILL it can block, since
    // the child is then bound to end.
    pid_t got = waitpid(pid, &status, timed_out ? 0 : WNOHANG);
    if (got == pid) break;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return result;
    if (Clock::now() >= until) {
      timed_out = true;
      kill(pid, SIGKILL);
      continue;
    }
    poll(nullptr, 0, 1);
  }
  if (!timed_out) result.exit_code = decode_wait_status(status, result.signaled, result.term_signal);
  return result;
}

TempDir::TempDir() {
  // A TMPDIR set to nothing counts as unset. If mkdtemp fails, path_ stays empty and the
  // destructor has nothing to remove.
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/r48test.XXXXXX";
  if (mkdtemp(pattern.data())) path_ = pattern;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  // Tests make files and folders read-only; give write access back so that all can go.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Symbolic links are left out, because permissions follows them and could change a folder
    // outside the tree. A folder gets its rights before the iterator steps into it.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

// An empty file gives an empty string; no value means the file could not be opened.
std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // flush brings out errors of the buffered write; a failed open also ends here as false.
  return static_cast<bool>(out.flush());
}

}  // namespace pty_test
