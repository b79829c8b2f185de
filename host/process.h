#pragma once
// Process side of the host layer: the standard descriptors, the signal dispositions that the
// programs change, the ending signals, the report write and the exit.
//
// Recorded at start-up and put back at every ending: the job-control signals SIGINT, SIGTSTP,
// SIGCONT, SIGTTIN, SIGTTOU and SIGWINCH, SIGXFSZ, and every catchable signal whose default
// action ends the process:
//
//   SIGTERM SIGHUP SIGQUIT SIGPIPE SIGALRM SIGUSR1 SIGUSR2 SIGXCPU SIGVTALRM SIGPROF SIGIO
//   SIGPWR SIGSTKFLT, the real-time signals SIGRTMIN..SIGRTMAX, and the faults SIGABRT
//   SIGSEGV SIGBUS SIGFPE SIGILL SIGSYS SIGTRAP (these on an alternate signal stack, so that
//   a stack overflow still puts the terminal back).
//
// This layer installs the handlers of the ending signals: put everything back, then end by
// that signal with its default action, as Unix tools do. SIGXFSZ is ignored, so that a write
// past the file-size limit fails (EFBIG) instead of killing the process. A signal ignored at
// start stays ignored. SIGKILL and SIGSTOP cannot be caught: after them the terminal stays as
// the program left it. The console installs its own handlers after the recording.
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

// Installs the handlers of the ending signals and ignores SIGXFSZ. A signal that was ignored
// when the dispositions were recorded (as under nohup) stays ignored.
void install_ending_signal_handlers() noexcept;

// The ending of a run: blocks the recorded signals (they stay blocked, so that none can act on
// a half-restored state; the exit follows), lets the console settle its input
// (host::settle_console_input: a late cursor answer waited for, unused keys handed back), puts
// back the recorded dispositions, then the terminal's settings. Idempotent.
void restore_at_ending() noexcept;

// The same without settling the input, for the fault signals. Both are async-signal-safe: an
// ending signal settles the input too (the calls it makes are all safe there).
void restore_after_signal() noexcept;

// Writes all bytes to fd 1 with write(2), continuing partial writes and retrying EINTR;
// failures are silent.
void write_standard_output(const char* bytes, std::size_t count) noexcept;

// Ends the process with the exit code, at once (there is no stdio buffering to flush).
[[noreturn]] void exit_process(std::uint8_t code) noexcept;

}  // namespace host
