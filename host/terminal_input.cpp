// SPDX-License-Identifier: MIT
// Input from the terminal or the standard streams: bytes read one at a time (a regular file in
// blocks), kept in order, and handed out as keys or wake reasons.
#include "host/terminal_state.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "host/retry.h"
#include "host/system_calls.h"

namespace host {

namespace {

void compact_kept() noexcept {
  if (terminal_state.kept_start > 0) {
    std::memmove(terminal_state.kept, terminal_state.kept + terminal_state.kept_start,
                 terminal_state.kept_count);
    terminal_state.kept_start = 0;
  }
}

}  // namespace

bool input_is_regular_file() noexcept {
  if (terminal_state.is_terminal) {
    return false;
  }
  if (terminal_state.source == TerminalState::Source::unknown) {
    struct stat status {};
    terminal_state.source = system_calls.fstat(terminal_state.in, &status) == 0 && S_ISREG(status.st_mode)
                                ? TerminalState::Source::regular_file
                                : TerminalState::Source::other;
  }
  return terminal_state.source == TerminalState::Source::regular_file;
}

bool read_more() noexcept {
  if (terminal_state.input_ended) {
    return false;
  }
  compact_kept();
  if (terminal_state.kept_count == kept_capacity) {
    return true;  // full: the caller takes bytes first
  }
  // A regular file keeps what is not used for the next reader through its offset: a block.
  const std::size_t wanted = terminal_state.source == TerminalState::Source::regular_file
                                 ? kept_capacity - terminal_state.kept_count
                                 : 1;
  const ssize_t got = retry_interrupted([wanted] {
    return system_calls.read(terminal_state.in, terminal_state.kept + terminal_state.kept_count, wanted);
  });
  if (got > 0) {
    terminal_state.kept_count += static_cast<std::size_t>(got);
    return true;
  }
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    return true;
  }
  terminal_state.input_ended = true;
  terminal_state.hung_up = terminal_state.is_terminal;
  return false;
}

InputEvent console_receive(int timeout_ms) noexcept {
  const std::int64_t deadline = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
  for (;;) {
    if (terminal_state.kept_count > 0) {
      const std::uint8_t* front = terminal_state.kept + terminal_state.kept_start;
      if (terminal_state.answers_outstanding > 0 && front[0] == 0x1B && !terminal_state.front_is_key) {
        std::size_t length = 0;
        CursorAnswer answer{};
        const Match match = match_answer(front, terminal_state.kept_count, length, answer);
        if (match == Match::full) {
          remove_kept(0, length);
          --terminal_state.answers_outstanding;
          continue;
        }
        if (match == Match::partial) {
          // Perhaps the start of a late answer: wait for the rest of it (answer_byte_gap_ms), not
          // for the short wait that tells Esc from a key's sequence.
          const Wake ready =
              wait_ready(terminal_state.in, POLLIN, now_ms() + answer_byte_gap_ms, wake_on_break);
          if (ready == Wake::key && read_more()) {
            continue;
          }
          if (ready == Wake::break_key) {
            take_wake(Wake::break_key);
            return {Wake::break_key, 0, false};
          }
        }
        terminal_state.front_is_key = true;
      }
      const std::uint8_t byte = front[0];
      ++terminal_state.kept_start;
      --terminal_state.kept_count;
      terminal_state.front_is_key = false;
      bool lf_is_enter = !terminal_state.is_terminal;
      if (terminal_state.cooked_remaining > 0) {
        --terminal_state.cooked_remaining;
        lf_is_enter = true;
      }
      return {Wake::key, byte, lf_is_enter};
    }
    if (terminal_state.input_ended) {
      if (terminal_state.hung_up) {
        // The kernel wakes the reader before it sends SIGHUP (and a shell passes its own on
        // later still), so the two come in either order. Raised here, the run ends by SIGHUP
        // whichever comes first; where SIGHUP is ignored (nohup) this does nothing and the
        // hangup is the console's to report.
        system_calls.raise(SIGHUP);
        return {Wake::hangup, 0, false};
      }
      return {Wake::ended, 0, false};
    }
    if (input_is_regular_file()) {
      // A regular file never makes a read wait; a break is taken here as at a wait.
      if (take_wake(Wake::break_key)) {
        return {Wake::break_key, 0, false};
      }
      read_more();
      continue;
    }
    const Wake why = wait_ready(terminal_state.in, POLLIN, deadline, wake_on_break | wake_on_changes);
    if (why == Wake::key) {
      read_more();
      continue;
    }
    take_wake(why);  // each signal reported once; a timeout has no flag
    return {why, 0, false};
  }
}

void give_back_read_ahead() noexcept {
  if (terminal_state.source != TerminalState::Source::regular_file || terminal_state.kept_count == 0) {
    return;
  }
  if (system_calls.lseek(terminal_state.in, -static_cast<off_t>(terminal_state.kept_count), SEEK_CUR) >= 0) {
    terminal_state.kept_start = 0;
    terminal_state.kept_count = 0;
  }
}

void discard_typed_ahead() noexcept {
  if (!terminal_state.is_terminal) {
    return;
  }
  terminal_state.kept_count = 0;
  terminal_state.kept_start = 0;
  terminal_state.cooked_remaining = 0;
  terminal_state.front_is_key = false;
  terminal_state.keys_discarded = true;
  system_calls.tcflush(terminal_state.in, TCIFLUSH);
}

}  // namespace host
