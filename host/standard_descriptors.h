// SPDX-License-Identifier: MIT
#pragma once
// The standard descriptors at start-up, for every program: call first thing in main.

namespace host {

// Takes each of the numbers 0, 1 and 2 that is closed, so that no file opened later lands on
// one of them (a data file written as if it were standard output, a message written into a
// file). Each is taken by an O_PATH descriptor, which makes the closed stream act closed: a
// read of it and a write to it fail with EBADF (reported as any other read or write that
// fails), it is no terminal, and a poll of it says POLLNVAL. An open one is left as it is.
void reserve_standard_descriptors() noexcept;

}  // namespace host
