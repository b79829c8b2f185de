// SPDX-License-Identifier: MIT
#include "tests/support/support.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace test_support {
namespace {

using Clock = std::chrono::steady_clock;

// Starts child processes with a known environment, signals and user, collects what they write and
// how they end, and offers small file, hex and temporary-folder helpers. For a run over pipes,
// run_without_terminal has program_args build the strings and pointers before the fork; run_child
// then forks, and the child's body calls exec_program while the parent moves input and output
// through poll until the deadline. Notes travel over a pipe of their own, whose descriptor sits in
// notes_fd and is set only in the forked child.
std::vector<std::string> environment_for_child(const std::vector<std::string>& given) {
  if (!given.empty()) return given;
  std::vector<std::string> env{"TERM=xterm-256color", "PATH=/usr/bin:/bin"};
  // The sanitizers' settings of the test run reach the programs under test too.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = getenv(name)) env.push_back(std::string(name) + "=" + value);
  return env;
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
      std::string pattern = "/tmp/r48copy.XXXXXX";
      if (mkdtemp(pattern.data()) && chmod(pattern.c_str(), 0755) == 0) path = pattern;
    }
    ~CopyFolder() {
      std::error_code ec;
      if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
  };
  // Made on the first call that needs it and shared by later ones. Children that leave through
  // _exit run no destructor, so they cannot remove it under the test process.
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

// In the child between fork and exec: the test process may block or ignore signals that
// the program under test must see in their default state.
void reset_signals_in_child() {
  // Ignored signals and the blocked mask survive execve, so both are reset here.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);  // fails harmlessly for KILL, STOP
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

void close_inherited_fds() { syscall(SYS_close_range, 3U, ~0U, 0U); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/r48test.XXXXXX";
  // mkdtemp fills in the X's in place. If it fails, path_ stays empty and the destructor does
  // nothing.
  if (mkdtemp(pattern.data())) path_ = pattern;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  // Tests make files and folders read-only; give write access back so that all can go.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Each folder gets its rights before the iterator steps into it. Symlinks are left out, since
    // permissions() would follow them and change a target that may lie outside the tree.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  // The iterator yields only what lies below path_, so the folder itself needs its own call.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ec);
  std::filesystem::remove_all(path_, ec);
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

std::string hex_text(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char b : bytes) {
    if (!text.empty()) text += ' ';
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

std::string bytes_from_hex(std::string_view hex) {
  std::string out;
  // Steps over two digits and a separator: in "7D CD" the pairs start at 0 and 3, and the first
  // gives 7 * 16 + 13 = 125.
  for (size_t i = 0; i + 1 < hex.size(); i += 3)
    out += static_cast<char>(hex_digit(hex[i]) * 16 + hex_digit(hex[i + 1]));
  return out;
}

std::optional<uid_t> unprivileged_uid() {
  if (geteuid() != 0) return std::nullopt;
  return kNobody;
}

ExecArgs program_args(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      std::optional<uid_t> uid) {
  ExecArgs args;
  const std::vector<std::string> run = runnable_as(argv, uid);
  const std::vector<std::string> environment = environment_for_child(env);
  args.storage = run;
  args.storage.insert(args.storage.end(), environment.begin(), environment.end());
  // Pointers are taken only once storage is complete, as growing it could move the strings. With
  // two arguments and two variables, entries 0 and 1 go to argv, 2 and 3 to envp.
  for (size_t i = 0; i < args.storage.size(); ++i)
    (i < run.size() ? args.argv : args.envp).push_back(args.storage[i].data());
  args.argv.push_back(nullptr);
  args.envp.push_back(nullptr);
  return args;
}

// Runs between fork and exec, so errors go out through write and _exit, without stdio or exit
// handlers. Code 126 means that the user change failed, 127 the chdir or execve.
[[noreturn]] void exec_program(const ExecArgs& args, const std::string& cwd, std::optional<uid_t> uid,
                               const std::vector<int>& ignored) {
  close_inherited_fds();
  reset_signals_in_child();
  // Must follow the reset, which would undo it.
  for (int sig : ignored) signal(sig, SIG_IGN);
  // Groups go first: once setuid has given up root, setgroups and setgid would be refused.
  if (uid && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(*uid)) != 0 || setuid(*uid) != 0)) {
    const char msg[] = "test_support: cannot change user\n";
    (void)!write(2, msg, sizeof msg - 1);
    _exit(126);
  }
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
    const char msg[] = "test_support: chdir failed\n";
    (void)!write(2, msg, sizeof msg - 1);
    _exit(127);
  }
  execve(args.argv[0], args.argv.data(), args.envp.data());
  const char msg[] = "test_support: execve failed\n";
  (void)!write(2, msg, sizeof msg - 1);
  _exit(127);
}

int poll_timeout_ms(Clock::time_point until) {
  // Rounding up turns 0.3 ms into 1, so callers do not spin on zero timeouts just before the
  // deadline. A passed deadline gives 0, since a negative timeout would make poll wait without
  // end.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60000));
}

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

}  // namespace test_support
