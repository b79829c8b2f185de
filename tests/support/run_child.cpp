// SPDX-License-Identifier: MIT
// Children with deadlines (run_child) and runs with no terminal, by stage: the pipes, the
// body in the child, what it writes collected, the child reaped.
#include "tests/support/support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace test_support {
namespace {

using Clock = std::chrono::steady_clock;

// The child's end of its notes pipe, for write_note.
int notes_fd = -1;

}  // namespace

void write_note(const char* text) noexcept {
  const std::size_t length = std::strlen(text);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t put = ::write(notes_fd, text + done, length - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    done += static_cast<std::size_t>(put);
  }
}

namespace {

// The pipes of a run_child: 0 the child's input, 1 its fd 1, 2 its fd 2, 3 its notes (left open
// across exec only as long as the child keeps it). -1 where not used.
struct ChildPipes {
  int fds[4][2] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
  bool used[4] = {};
  void close_all() {
    for (auto& pair : fds)
      for (int& fd : pair)
        if (fd >= 0) {
          close(fd);
          fd = -1;
        }
  }
};

std::string failed(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

// Stage 1: the pipes. An empty text, or what failed.
std::string open_pipes(ChildPipes& pipes, const ChildOptions& options) {
  const bool used[4] = {options.input.has_value(), true, options.capture_stderr, true};
  for (int i = 0; i < 4; ++i) {
    pipes.used[i] = used[i];
    if (used[i] && pipe2(pipes.fds[i], i == 3 ? 0 : O_CLOEXEC) != 0) return failed("pipe2");
  }
  return "";
}

// Stage 2, in the child: its ends of the pipes on 0, 1, 2 and the notes, then the body.
[[noreturn]] void run_body(const ChildPipes& pipes, const std::function<void()>& body) {
  if (pipes.used[0]) dup2(pipes.fds[0][0], 0);
  dup2(pipes.fds[1][1], 1);
  if (pipes.used[2]) dup2(pipes.fds[2][1], 2);
  for (int i = 0; i < 3; ++i)
    for (int fd : pipes.fds[i])
      if (fd > 2) close(fd);
  close(pipes.fds[3][0]);
  notes_fd = pipes.fds[3][1];
  body();
  _exit(199);
}

// The parent's ends: the child's input (written) and its output, errors and notes (read).
struct ParentEnds {
  int in_fd = -1;
  int read_fds[3] = {-1, -1, -1};
  std::string_view input;
  size_t written = 0;
  bool open() const { return read_fds[0] >= 0 || read_fds[1] >= 0 || read_fds[2] >= 0; }
};

ParentEnds parent_ends(ChildPipes& pipes, const ChildOptions& options) {
  for (int i = 0; i < 4; ++i)
    if (pipes.used[i]) {
      int& child_end = pipes.fds[i][i == 0 ? 0 : 1];
      close(child_end);
      child_end = -1;
    }
  ParentEnds ends;
  ends.in_fd = pipes.fds[0][1];
  ends.read_fds[0] = pipes.fds[1][0];
  ends.read_fds[1] = pipes.fds[2][0];
  ends.read_fds[2] = pipes.fds[3][0];
  ends.input = options.input.value_or(std::string_view{});
  if (ends.in_fd >= 0) {
    fcntl(ends.in_fd, F_SETFL, O_NONBLOCK);
    if (ends.input.empty()) {
      close(ends.in_fd);
      ends.in_fd = -1;
    }
  }
  return ends;
}

void close_if_open(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// What the child wrote on read end `i`; the end is closed once the child has closed its own.
void read_ready(ParentEnds& ends, int i, ChildEnd& end, const ChildOptions& options, bool& hook_ran,
                pid_t pid) {
  std::string* sinks[3] = {&end.out, &end.err, &end.notes};
  char buf[4096];
  const ssize_t n = read(ends.read_fds[i], buf, sizeof buf);
  if (n > 0) {
    sinks[i]->append(buf, static_cast<size_t>(n));
    if (i == 2 && !hook_ran) {
      hook_ran = true;
      options.on_first_note(pid);
    }
  } else if (n == 0 || errno != EINTR) {
    close_if_open(ends.read_fds[i]);
  }
}

void feed_input(ParentEnds& ends) {
  const ssize_t n = write(ends.in_fd, ends.input.data() + ends.written, ends.input.size() - ends.written);
  if (n > 0) ends.written += static_cast<size_t>(n);
  if ((n < 0 && errno != EINTR && errno != EAGAIN) || ends.written == ends.input.size())
    close_if_open(ends.in_fd);
}

// Stage 3: everything the child writes, until it closes every output or the deadline passes.
void collect(ParentEnds& ends, ChildEnd& end, const ChildOptions& options, pid_t pid,
             Clock::time_point until) {
  bool hook_ran = !options.on_first_note;
  while (ends.open()) {
    pollfd p[4] = {{ends.read_fds[0], POLLIN, 0},
                   {ends.read_fds[1], POLLIN, 0},
                   {ends.read_fds[2], POLLIN, 0},
                   {ends.in_fd, POLLOUT, 0}};
    const int ready = poll(p, 4, poll_timeout_ms(until));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      end.setup_failed = failed("poll");
      break;
    }
    if (ready == 0) {
      end.timed_out = true;
      break;
    }
    for (int i = 0; i < 3; ++i)
      if (p[i].revents != 0) read_ready(ends, i, end, options, hook_ran, pid);
    if (ends.in_fd >= 0 && p[3].revents != 0) feed_input(ends);
  }
  close_if_open(ends.in_fd);
  for (int& fd : ends.read_fds) close_if_open(fd);
}

// Stage 4: the child reaped within the deadline (killed first when it has run out).
void reap(pid_t pid, ChildEnd& end, Clock::time_point until) {
  if (end.timed_out || !end.setup_failed.empty()) kill(pid, SIGKILL);
  int status = 0;
  for (;;) {
    const pid_t got = waitpid(pid, &status, end.timed_out ? 0 : WNOHANG);
    if (got == pid) break;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      end.setup_failed = failed("waitpid");
      return;
    }
    if (Clock::now() >= until) {
      end.timed_out = true;
      kill(pid, SIGKILL);
      continue;
    }
    poll(nullptr, 0, 1);
  }
  if (WIFSIGNALED(status)) {
    end.signaled = true;
    end.term_signal = WTERMSIG(status);
  } else if (WIFEXITED(status)) {
    end.exit_code = WEXITSTATUS(status);
  }
}

}  // namespace

ChildEnd run_child(const std::function<void()>& body, const ChildOptions& options) {
  ChildEnd end;
  signal(SIGPIPE, SIG_IGN);  // a child that stops reading must not end the test process
  ChildPipes pipes;
  end.setup_failed = open_pipes(pipes, options);
  const pid_t pid = end.setup_failed.empty() ? fork() : -1;
  if (end.setup_failed.empty() && pid < 0) end.setup_failed = failed("fork");
  if (!end.setup_failed.empty()) {
    std::fprintf(stderr, "test_support: run_child: %s\n", end.setup_failed.c_str());
    pipes.close_all();
    return end;
  }
  if (pid == 0) run_body(pipes, body);
  ParentEnds ends = parent_ends(pipes, options);
  const auto until = Clock::now() + options.deadline;
  collect(ends, end, options, pid, until);
  reap(pid, end, until);
  return end;
}

StreamResult run_without_terminal(const std::vector<std::string>& argv, std::string_view stdin_bytes,
                                  const StreamOptions& options) {
  StreamResult result;
  if (argv.empty()) return result;
  const ExecArgs exec_args = program_args(argv, options.env, options.uid);
  ChildOptions child;
  child.input = stdin_bytes;
  child.capture_stderr = true;
  child.deadline = options.deadline;
  ChildEnd end = run_child(
      [&] {
        setsid();  // no controlling terminal: /dev/tty cannot be opened
        exec_program(exec_args, options.cwd, options.uid);
      },
      child);
  result.out = std::move(end.out);
  result.err = std::move(end.err);
  result.setup_failed = std::move(end.setup_failed);
  if (end.timed_out || !result.setup_failed.empty()) return result;
  result.signaled = end.signaled;
  result.term_signal = end.term_signal;
  result.exit_code = end.signaled ? 128 + end.term_signal : end.exit_code;
  return result;
}

}  // namespace test_support
