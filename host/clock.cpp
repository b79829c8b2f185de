// SPDX-License-Identifier: MIT
#include "host/clock.h"

#include <ctime>

#include "host/system_calls.h"

namespace host {

std::uint64_t monotonic_milliseconds() noexcept {
  struct timespec now;
  system_calls.clock_gettime(CLOCK_MONOTONIC, &now);
  // Whole seconds become milliseconds and the nanoseconds are cut, not rounded: 2 s and 1999999 ns
  // give 2001.
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

}  // namespace host
