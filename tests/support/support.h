// SPDX-License-Identifier: MIT
#pragma once
// What every kind of test shares: a temporary folder, small file helpers, records as hex
// text, the unprivileged user, and children run with a deadline (a piece of the test in a
// fork, or a program with no controlling terminal). The pseudo-terminal is pty_session.h.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// Wide enough for a sanitizer build on a loaded machine running ctest -j8; a passing test
// never waits this long, it only bounds a failing one.
inline constexpr std::chrono::milliseconds kDeadline{10000};

// A fresh empty directory under TMPDIR (or /tmp), removed with its content on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// Small file helpers for tests; read_file gives nullopt for a missing or unreadable file.
std::optional<std::string> read_file(const std::string& path);
bool write_file(const std::string& path, std::string_view bytes);

// "81 00 00 00 00 40" for bytes, so that a failing comparison shows the record.
std::string hex_text(std::string_view bytes);
// The inverse, for writing records in tests: "7D CD CC CC CC 4C" (either case).
std::string bytes_from_hex(std::string_view hex);

// A user that permission checks apply to, for tests of read-only and unreadable files: when
// the tests run as root, nobody (65534, as on Debian); otherwise nullopt (the test's own
// user is already subject to them).
inline constexpr uid_t kNobody = 65534;
std::optional<uid_t> unprivileged_uid();

// A program to exec in a child: argv and envp as the NULL-terminated arrays execve takes,
// built before fork, since the child may only make async-signal-safe calls. An empty env
// is the clean default: TERM=xterm-256color, PATH=/usr/bin:/bin, and the sanitizer option
// variables of the test process if set. A program run as another user is started from a
// copy that user can reach.
struct ExecArgs {
  std::vector<std::string> storage;
  std::vector<char*> argv, envp;
};
ExecArgs program_args(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      std::optional<uid_t> uid);
// In the child: descriptors from 3 up closed, every signal at its default and unblocked,
// `ignored` ignored, the user and the folder changed, then exec (127 or 126 if it fails).
[[noreturn]] void exec_program(const ExecArgs& args, const std::string& cwd, std::optional<uid_t> uid,
                               const std::vector<int>& ignored = {});

// Milliseconds left until `until`, as poll takes them (0 when past).
int poll_timeout_ms(std::chrono::steady_clock::time_point until);
// write until done, retrying EINTR; false on an error.
bool write_all(int fd, const char* bytes, size_t n);

// A forked child: `body` runs with fd 1 (and fd 2, if captured) on pipes and fd 0 fed
// from `input` if given, and must end the process itself (a return ends it with 199).
// Everything it writes is collected until it ends or the deadline passes (then it is
// killed with SIGKILL). `on_first_note` runs in the parent once the child has written its
// first note (write_note).
struct ChildOptions {
  std::optional<std::string_view> input;  // nullopt: fd 0 inherited
  bool capture_stderr = false;            // false: fd 2 inherited
  std::function<void(pid_t)> on_first_note;
  std::chrono::milliseconds deadline = kDeadline;
};
struct ChildEnd {
  std::string setup_failed;  // the call that failed to set the run up (pipes, fork, poll,
                             // waitpid) and why; empty when the run was made
  bool timed_out = false;    // killed at the deadline
  bool signaled = false;     // ended by a signal (SIGKILL when timed out)
  int term_signal = 0;
  int exit_code = -1;  // the exit code, when it ended by itself
  std::string out, err, notes;
};
ChildEnd run_child(const std::function<void()>& body, const ChildOptions& options = {});
// In the child of run_child: a test's own channel to the parent, apart from fd 1.
void write_note(const char* text) noexcept;

// A run with no controlling terminal: the child is a new session (setsid) with stdin,
// stdout and stderr on pipes, so /dev/tty cannot be opened.
struct StreamResult {
  std::string setup_failed;      // as ChildEnd's: the run was never made
  std::optional<int> exit_code;  // exit code or 128 + signal; nullopt: killed at the deadline, or
                                 // the run was never made
  bool signaled = false;
  int term_signal = 0;
  std::string out;  // everything written to fd 1
  std::string err;  // everything written to fd 2
};
struct StreamOptions {
  std::string cwd;
  std::vector<std::string> env;  // empty: the clean default of program_args
  std::optional<uid_t> uid;      // run as this user and the group of that number (root only)
  std::chrono::milliseconds deadline = kDeadline;
};
StreamResult run_without_terminal(const std::vector<std::string>& argv, std::string_view stdin_bytes,
                                  const StreamOptions& options = {});

}  // namespace test_support
