// SPDX-License-Identifier: MIT
#pragma once
// Inside the host only: the one loop that retries a system call interrupted by a signal
// (EINTR), so that a break can never make a call fail. close must not go through it: on
// Linux the descriptor is gone whatever close returns, and a retry could close another one.
#include <cerrno>

namespace host {

// Calls `call` until it returns a result that is not "-1 with EINTR"; that result, with
// errno as the last call left it.
template <typename Call>
auto retry_interrupted(Call call) noexcept -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (!(result < 0 && errno == EINTR)) {
      return result;
    }
  }
}

}  // namespace host
