#pragma once
// Process side of the host layer: the standard descriptors, the signal dispositions that the
// programs change, the ending signals, the report write and the exit.
//
// Recorded at start-up and put back at every ending: SIGINT, SIGQUIT, SIGTERM, SIGHUP,
// SIGTSTP, SIGCONT, SIGTTIN, SIGTTOU, SIGPIPE and SIGWINCH. This layer installs the handlers
// of SIGTERM, SIGHUP and SIGQUIT (put everything back, then end by that signal with its
// default action, as Unix tools do); the console installs its own, after the recording.
#include <cstddef>
#include <cstdint>

namespace host {

// The raw calls of the ending, in one table so that tests can watch it: what is in place when
// the process exits or ends itself by a signal.
struct ProcessCalls {
  void (*exit)(int status);  // must not return
  int (*raise)(int signal);  // ends the process when the signal's action is the default
};

// The table in use; starts as real_process_calls().
extern ProcessCalls process_calls;
ProcessCalls real_process_calls() noexcept;

// Opens /dev/null on each of fds 0, 1 and 2 that is not open, so that a data file can never
// take the place of a standard stream.
void ensure_standard_descriptors() noexcept;

// Records the current dispositions of the signals above. Call before anything changes them.
void record_signal_dispositions() noexcept;

// Installs the handlers of SIGTERM, SIGHUP and SIGQUIT. A signal that was ignored when the
// dispositions were recorded (as under nohup) stays ignored.
void install_ending_signal_handlers() noexcept;

// Puts back the recorded dispositions, then the terminal's settings (host::restore_terminal).
// The recorded signals stay blocked from here on, so that none can act on a half-restored
// state; the exit follows. Async-signal-safe and idempotent.
void restore_at_ending() noexcept;

// Writes all bytes to fd 1 with write(2), continuing partial writes and retrying EINTR;
// failures are silent.
void write_standard_output(const char* bytes, std::size_t count) noexcept;

// Ends the process with the exit code, at once (there is no stdio buffering to flush).
[[noreturn]] void exit_process(std::uint8_t code) noexcept;

}  // namespace host
