// SPDX-License-Identifier: MIT
#pragma once
// Process side of the host layer: the signal dispositions that the programs change, the
// ending signals, the report write and the exit.
//
// Every disposition this layer changes is learnt in the same sigaction call that changes it,
// and put back at every ending; nothing else is asked or put back. The signals concerned are
// the one list of host/signals.h: SIGXFSZ ignored at start-up, so that a write past the
// file-size limit fails (EFBIG) instead of killing the process; the console's (the break
// key, and with a terminal job control and the resize); and, with a terminal, the ending
// signals and the faults (these on an alternate signal stack, so that a stack overflow still
// puts the terminal back).
//
// The handlers of the ending signals put everything back, then end by that signal with its
// default action (act_by_default), as Unix tools do. Without a terminal there is nothing for
// them to put back (a disposition does not outlive the process), so they are not installed:
// the default action ends the run the same way. A signal ignored at start stays ignored: its
// handler does nothing in the moment it is in place, and the ignoring is put back at once.
// SIGKILL and SIGSTOP cannot be caught: after them the terminal stays as the program left it.
#include <signal.h>

#include <cstddef>
#include <cstdint>

namespace host {

// Ignores SIGXFSZ (unless it was ignored already: nothing to put back then).
void ignore_file_size_signal() noexcept;

// Installs `action` for `signal` and learns the disposition it replaces in the same call, to
// be put back at the ending. False when the signal was ignored at start: the ignoring is put
// back and stays. A signal taken over before keeps its first recorded disposition.
bool take_over_signal(int signal, const struct sigaction& action) noexcept;

// For the handlers: the signal was ignored when it was taken over, so the handler, in place
// for the moment before the ignoring is put back, must do nothing. Async-signal-safe.
bool ignored_at_start(int signal) noexcept;

// The alternate signal stack that the fault handlers run on (SA_ONSTACK), so that a stack
// overflow still reaches its handler. Idempotent.
void install_alternate_signal_stack() noexcept;

// Installs the handlers of the ending signals (and the alternate stack of the faults). The
// console calls it once it has a terminal, before the terminal's settings change. Idempotent.
void install_ending_signal_handlers() noexcept;

// The ending of a run: blocks the signals above (they stay blocked, so that none can act on
// a half-restored state; the exit follows), lets the console settle its input
// (host::settle_console_input: a late cursor answer waited for, unused keys handed back), puts
// back the recorded dispositions, then the terminal's settings. Idempotent.
void restore_at_ending() noexcept;

// The same without settling the input, for the fault signals. Both are async-signal-safe: an
// ending signal settles the input too (the calls it makes are all safe there).
void restore_after_signal() noexcept;

// The run-time error report: all bytes to fd 1 with write(2), continuing partial writes and
// retrying EINTR; when fd 1 cannot take them all, the same bytes to fd 2. Failures there are
// silent.
void write_report(const char* bytes, std::size_t count) noexcept;

// Ends the process with the exit code, at once (there is no stdio buffering to flush).
[[noreturn]] void exit_process(std::uint8_t code) noexcept;

}  // namespace host
