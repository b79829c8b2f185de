// SPDX-License-Identifier: MIT
// Waits and their wake reasons: the one wait (ppoll with the waking signals let through), the
// flags of host/wake.h, the runs of waits that hold the signals blocked, and the record
// transfers' wait.
#include "host/terminal_state.h"

#include <cerrno>
#include <ctime>
#include <sys/stat.h>

#include "host/retry.h"
#include "host/system_calls.h"

namespace host {

namespace {

// The row of host/wake.h for a reason or a signal; waking_signal_count for none.
std::size_t row_of(Wake reason) noexcept {
  std::size_t row = 0;
  while (row < waking_signal_count && waking_signals[row].reason != reason) {
    ++row;
  }
  return row;
}

sigset_t waking_signal_set() noexcept {
  sigset_t set;
  sigemptyset(&set);
  for (const WakingSignal& waking : waking_signals) {
    sigaddset(&set, waking.signal);
  }
  return set;
}

bool flag_ends_wait(unsigned wake_on, Wake& why) noexcept {
  for (std::size_t row = 0; row < waking_signal_count; ++row) {
    if ((waking_signals[row].ends & wake_on) != 0 && terminal_state.wake_seen[row]) {
      why = waking_signals[row].reason;
      return true;
    }
  }
  return false;
}

}  // namespace

std::size_t row_of_signal(int signal) noexcept {
  std::size_t row = 0;
  while (row < waking_signal_count && waking_signals[row].signal != signal) {
    ++row;
  }
  return row;
}

bool take_wake(Wake reason) noexcept {
  const std::size_t row = row_of(reason);
  if (row == waking_signal_count || !terminal_state.wake_seen[row]) {
    return false;
  }
  terminal_state.wake_seen[row] = 0;
  return true;
}

Wake wait_ready(int fd, short events, std::int64_t deadline_ms, unsigned wake_on) noexcept {
  sigset_t during_wait;
  const bool held = terminal_state.waking_held;
  if (held) {
    during_wait = terminal_state.before_hold;  // blocked already, from before the first of the run
  } else {
    const sigset_t waking = waking_signal_set();
    system_calls.sigprocmask(SIG_BLOCK, &waking, &during_wait);
  }
  Wake why = Wake::key;
  // A signal that interrupts the wait is retried like any call, its flag looked at first.
  constexpr int woken_by_flag = -2;
  const int got = retry_interrupted([&] {
    if (flag_ends_wait(wake_on, why)) {
      errno = 0;  // not an interrupted call: no retry
      return woken_by_flag;
    }
    struct timespec timeout {};
    const struct timespec* limit = nullptr;
    if (deadline_ms >= 0) {
      std::int64_t left = deadline_ms - now_ms();
      if (left < 0) {
        left = 0;
      }
      timeout.tv_sec = static_cast<time_t>(left / 1000);
      timeout.tv_nsec = static_cast<long>(left % 1000) * 1000000L;
      limit = &timeout;
    }
    struct pollfd wanted = {fd, events, 0};
    return system_calls.ppoll(&wanted, 1, limit, &during_wait);
  });
  if (got != woken_by_flag) {
    // A failed poll: let the read or write that follows report the failure.
    why = got == 0 ? Wake::timeout : Wake::key;
  }
  if (!held) {
    system_calls.sigprocmask(SIG_SETMASK, &during_wait, nullptr);
  }
  return why;
}

void hold_waking_signals() noexcept {
  if (terminal_state.waking_held || input_is_regular_file()) {
    return;
  }
  const sigset_t waking = waking_signal_set();
  system_calls.sigprocmask(SIG_BLOCK, &waking, &terminal_state.before_hold);
  terminal_state.waking_held = true;
}

void release_waking_signals() noexcept {
  if (terminal_state.waking_held) {
    terminal_state.waking_held = false;
    system_calls.sigprocmask(SIG_SETMASK, &terminal_state.before_hold, nullptr);
  }
}

bool wait_descriptor(int fd, short events) noexcept {
  if (wait_ready(fd, events, -1, wake_on_break) == Wake::break_key) {
    take_wake(Wake::break_key);
    return false;
  }
  return true;
}

void wait_for_transfer(int fd, short events) noexcept {
  if (terminal_state.transfer_break_ending == nullptr) {
    return;
  }
  struct stat status {};
  if (system_calls.fstat(fd, &status) != 0 || S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) {
    return;
  }
  while (!wait_descriptor(fd, events)) {
    terminal_state.transfer_break_ending();
  }
}

void hand_transfer_break_ending(void (*break_ending)() noexcept) noexcept {
  terminal_state.transfer_break_ending = break_ending;
}

}  // namespace host
