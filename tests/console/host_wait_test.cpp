// SPDX-License-Identifier: MIT
// The host's key wait through its system-call table: a break that arrives between the check
// of the flags and the wait itself still ends the wait at once (no pipe, no lost wake-up).
#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>

#include "host/system_calls.h"
#include "host/terminal.h"

namespace {

struct Seen {
  int calls = 0;
  bool blocked_before_wait = false;  // SIGINT held off between the check and the wait
  bool open_during_wait = false;     // and let through by the wait's own mask
} seen;

volatile sig_atomic_t breaks = 0;
void count_break() noexcept { breaks = breaks + 1; }

int ppoll_with_a_break_just_before(struct pollfd*, nfds_t, const struct timespec* timeout,
                                   const sigset_t* mask) {
  ++seen.calls;
  sigset_t now;
  sigprocmask(SIG_BLOCK, nullptr, &now);
  seen.blocked_before_wait = sigismember(&now, SIGINT) == 1;
  seen.open_during_wait = mask != nullptr && sigismember(mask, SIGINT) == 0;
  // The break comes now, after the flags were looked at: it must end the wait.
  raise(SIGINT);
  return ::ppoll(nullptr, 0, timeout, mask);
}

TEST(HostWait, ABreakJustBeforeTheWaitEndsItAtOnce) {
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  host::reset_console_host();
  host::system_calls.ppoll = ppoll_with_a_break_just_before;
  host::install_break_signal(count_break);

  const host::InputEvent event = host::console_receive(5000);

  host::system_calls = host::real_system_calls();
  host::reset_console_host();
  sigaction(SIGINT, &before, nullptr);
  EXPECT_EQ(event.reason, host::Wake::break_key);
  EXPECT_EQ(breaks, 1);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_TRUE(seen.blocked_before_wait);
  EXPECT_TRUE(seen.open_during_wait);
}

}  // namespace
