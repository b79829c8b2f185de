// SPDX-License-Identifier: MIT
// Signals and endings: the one handler of the waking signals, the stop, and their installs.
#include "host/terminal_state.h"

#include <cerrno>

#include "host/process.h"
#include "host/signals.h"
#include "host/system_calls.h"

namespace host {

namespace {

// The one handler of the waking signals: its row's flag, after what a reason needs besides.
void on_waking_signal(int signal) {
  if (ignored_at_start(signal)) {
    return;
  }
  const int saved_errno = errno;
  const std::size_t row = row_of_signal(signal);
  if (row < waking_signal_count) {
    if (waking_signals[row].reason == Wake::break_key && terminal_state.break_callback != nullptr) {
      terminal_state.break_callback();
    }
    if (waking_signals[row].reason == Wake::resumed) {
      resume_raw_mode();  // a shell may have changed the terminal while the program was stopped
    }
    terminal_state.wake_seen[row] = 1;
  }
  errno = saved_errno;
}

// Ignored at start (nohup, a background job of a script): it stays ignored.
void install(int signal, void (*handler)(int)) noexcept {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  take_over_signal(signal, action);
}

void on_suspend(int) {
  if (ignored_at_start(SIGTSTP)) {
    return;
  }
  const int saved_errno = errno;
  put_back_settings();
  // Stop the ordinary way, so that the shell sees a job stopped by SIGTSTP.
  act_by_default(SIGTSTP);
  // Continued, or never stopped: in an orphaned process group the stop is discarded and no
  // SIGCONT follows, so raw mode is set here as well.
  resume_raw_mode();
  struct sigaction action {};
  action.sa_handler = on_suspend;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  system_calls.sigaction(SIGTSTP, &action, nullptr);
  errno = saved_errno;
}

}  // namespace

void install_break_signal(void (*on_break)() noexcept) noexcept {
  terminal_state.break_callback = on_break;
  for (const WakingSignal& waking : waking_signals) {
    if (!waking.with_terminal) {
      install(waking.signal, on_waking_signal);
    }
  }
}

void install_job_control_signals() noexcept {
  if (terminal_state.is_terminal) {
    install(SIGTSTP, on_suspend);
    for (const WakingSignal& waking : waking_signals) {
      if (waking.with_terminal) {
        install(waking.signal, on_waking_signal);
      }
    }
  }
}

}  // namespace host
