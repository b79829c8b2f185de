// SPDX-License-Identifier: MIT
#pragma once
// A piece of a runtime test in a forked child (test_support::run_child), seen as the
// runtime tests check it: how it ended, what it wrote to fd 1 and its notes.
#include <chrono>
#include <functional>
#include <string>

#include "tests/support/support.h"

namespace children {

struct Ended {
  bool exited = false;     // by _exit: code holds the exit code
  bool signalled = false;  // by a signal (SIGKILL at the deadline): code holds the signal
  int code = -1;
  std::string output;        // the child's fd 1
  std::string notes;         // what the child wrote with write_note
  std::string setup_failed;  // the run was never made: the call that failed and why
};

using test_support::write_note;

// `while_running` runs in the parent once the child has written its first note.
inline Ended run(const std::function<void()>& body, const std::function<void(pid_t)>& while_running = nullptr,
                 std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
  test_support::ChildOptions options;
  options.on_first_note = while_running;
  options.deadline = deadline;
  test_support::ChildEnd end = test_support::run_child(body, options);
  Ended ended;
  ended.exited = !end.signaled && end.exit_code >= 0;
  ended.signalled = end.signaled;
  ended.code = end.signaled ? end.term_signal : end.exit_code;
  ended.output = std::move(end.out);
  ended.notes = std::move(end.notes);
  ended.setup_failed = std::move(end.setup_failed);
  return ended;
}

}  // namespace children
