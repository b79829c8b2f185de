/*
 * Runs a piece of a test in a forked child and reports how it ended. Two pipes lead from the child
 * to the parent: one takes its fd 1, the other the notes it writes through notes_fd. The parent
 * polls both until each reaches end of file or the deadline passes, calls the hook after the first
 * note, then reaps the child and turns its wait status into the result.
 */
#include "test_children.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace children {

int notes_fd = -1;

// Loops over short writes and gives up silently on an error, as in the parent, where notes_fd
// stays -1.
void write_note(const char* text) noexcept {
  const std::size_t length = std::strlen(text);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t put = ::write(notes_fd, text + done, length - done);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return;
    }
    done += static_cast<std::size_t>(put);
  }
}

Ended run(const std::function<void()>& body, const std::function<void(pid_t)>& while_running,
          std::chrono::milliseconds deadline) {
  int output_pipe[2];
  int notes_pipe[2];
  if (pipe(output_pipe) != 0 || pipe(notes_pipe) != 0) {
    return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(output_pipe[0]);
    close(notes_pipe[0]);
    dup2(output_pipe[1], 1);
    close(output_pipe[1]);
    notes_fd = notes_pipe[1];
    body();
    // Reached only when body returns; _exit skips the exit handlers copied from the parent.
    _exit(199);
  }
  // While the parent held these write ends, its reads would never see end of file.
  close(output_pipe[1]);
  close(notes_pipe[1]);

  Ended ended;
  const auto until = std::chrono::steady_clock::now() + deadline;
  bool output_open = true;
  bool notes_open = true;
  bool hook_ran = while_running == nullptr;
  while (output_open || notes_open) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    // poll skips a negative descriptor, so a finished pipe no longer wakes the loop.
    pollfd fds[2] = {{output_open ? output_pipe[0] : -1, POLLIN, 0},
                     {notes_open ? notes_pipe[0] : -1, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) {
      if (errno == EINTR) {
        continue;
      }
      kill(pid, SIGKILL);
      break;
    }
    char buffer[512];
    if (fds[0].revents != 0) {
      const ssize_t got = read(output_pipe[0], buffer, sizeof buffer);
      if (got > 0) {
        ended.output.append(buffer, static_cast<std::size_t>(got));
      } else {
        output_open = false;
      }
    }
    if (fds[1].revents != 0) {
      const ssize_t got = read(notes_pipe[0], buffer, sizeof buffer);
      if (got > 0) {
        ended.notes.append(buffer, static_cast<std::size_t>(got));
        if (!hook_ran) {
          hook_ran = true;
          while_running(pid);
        }
      } else {
        notes_open = false;
      }
    }
  }
  close(output_pipe[0]);
  close(notes_pipe[0]);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    ended.exited = true;
    ended.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    ended.signalled = true;
    ended.code = WTERMSIG(status);
  }
  return ended;
}

}  // namespace children
