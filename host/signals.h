// SPDX-License-Identifier: MIT
#pragma once
// The one list of the signals the programs handle: the installs, the restore at the ending and
// the tests read it from here. Every disposition the host changes is one of these.
#include <signal.h>

#include "host/wake.h"

namespace host {

// Whose default action ends the process: the terminal goes back first, then the signal ends
// the run by its default action, as Unix tools do. The real-time signals SIGRTMIN..SIGRTMAX
// belong here too (not constants: for_each_handled_signal adds them).
inline constexpr int ending_signals[] = {SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1,  SIGUSR2,
                                         SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};
// Faults: ending signals too, handled on the alternate stack, since the ordinary one may be
// what overflowed.
inline constexpr int fault_signals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGSYS, SIGTRAP};
// The console's beside its waking signals (host/wake.h: the break, the resize, the continue):
// the stop (SIGTSTP); SIGTTIN and SIGTTOU only held off at the ending; SIGXFSZ ignored from
// start-up.
inline constexpr int console_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU, SIGXFSZ};
// Every handled signal once, the real-time ones included.
template <typename F>
void for_each_handled_signal(F f) noexcept {
  for (const int signal : ending_signals) f(signal);
  for (const int signal : fault_signals) f(signal);
  for (const WakingSignal& waking : waking_signals) f(waking.signal);
  for (const int signal : console_signals) f(signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) f(signal);
}

// Every signal whose default action ends the process, the real-time ones included: the data
// tools' handler (host/data_files.cpp) removes the temporary file being written, then hands
// the signal on, so that no stop of a run by a signal leaves the file behind.
template <typename F>
void for_each_signal_ending_by_default(F f) noexcept {
  for (const int signal : ending_signals) f(signal);
  for (const int signal : fault_signals) f(signal);
  f(SIGINT);
  f(SIGXFSZ);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) f(signal);
}

// The set of them all, built without a system call: blocked while the ending puts things back.
inline sigset_t handled_signal_set() noexcept {
  sigset_t set;
  sigemptyset(&set);
  for_each_handled_signal([&set](int signal) { sigaddset(&set, signal); });
  return set;
}

// The one ending of a handler that hands its signal on: the default action set, the signal
// unblocked and raised, so that the process ends (or stops, for SIGTSTP) as that signal's
// default does. Async-signal-safe. Returns when the process goes on (continued after a stop,
// or a test's swapped raise).
void act_by_default(int signal) noexcept;

}  // namespace host
