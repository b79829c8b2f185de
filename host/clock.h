// SPDX-License-Identifier: MIT
#pragma once
// The host's one millisecond clock: the console's waits and deadlines and the data tools'
// progress lines all read it.
#include <cstdint>

namespace host {

// Milliseconds on a clock that never goes back (CLOCK_MONOTONIC), from an arbitrary start.
std::uint64_t monotonic_milliseconds() noexcept;

}  // namespace host
