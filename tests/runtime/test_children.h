#pragma once
// Running a piece of a test in a forked child: its exit status, what it wrote to fd 1, and
// waits with deadlines.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace children {

struct Ended {
  bool exited = false;     // by _exit: code holds the exit code
  bool signalled = false;  // by a signal: code holds the signal
  int code = -1;
  std::string output;  // the child's fd 1
  std::string notes;   // what the child wrote on notes_fd
};

// fd of the notes pipe inside the child (a test's own channel, apart from fd 1).
extern int notes_fd;

void write_note(const char* text) noexcept;

// Forks; the child runs `body` with fd 1 on a pipe and must end the process itself (a return
// ends it with 199). Everything the child writes is collected until it ends or the deadline
// passes (then it is killed: signalled with SIGKILL).
// `while_running` runs in the parent once the child has written its first note.
Ended run(const std::function<void()>& body,
          const std::function<void(pid_t)>& while_running = nullptr,
          std::chrono::milliseconds deadline = std::chrono::seconds(20));

}  // namespace children
