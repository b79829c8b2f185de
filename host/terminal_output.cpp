// SPDX-License-Identifier: MIT
// Output to the terminal: every byte the console sends, in whole writes.
#include "host/terminal_state.h"

#include "host/retry.h"
#include "host/system_calls.h"

namespace host {

void console_send(const std::uint8_t* bytes, std::size_t count) noexcept {
  const auto to_terminal = [](const void* from, std::size_t left) {
    return system_calls.write(terminal_state.out, from, left);
  };
  // A standard output left non-blocking by someone else: wait until it takes more.
  const auto wait_until_writable = [] {
    wait_ready(terminal_state.out, POLLOUT, -1, wake_on_nothing);
    return true;
  };
  write_whole(to_terminal, bytes, count, wait_until_writable);  // a console write never fails
}

}  // namespace host
