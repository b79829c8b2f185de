// SPDX-License-Identifier: MIT
// The cursor query: the question, its answers (late ones dropped wherever they arrive), the
// console's last wait for them, and the end of the input, where unused keys are handed back.
#include "host/terminal_state.h"

#include <cstring>

#include "host/system_calls.h"

namespace host {

namespace {

// Takes every whole cursor answer out of the kept bytes, up to the number outstanding; the
// position of the last one taken, if any.
CursorAnswer take_answers() noexcept {
  CursorAnswer last{false, 0, 0};
  for (std::size_t at = 0; at < terminal_state.kept_count && terminal_state.answers_outstanding > 0;) {
    std::size_t length = 0;
    CursorAnswer answer{};
    if (match_answer(terminal_state.kept + terminal_state.kept_start + at, terminal_state.kept_count - at,
                     length, answer) == Match::full) {
      remove_kept(at, length);
      --terminal_state.answers_outstanding;
      last = answer;
    } else {
      ++at;
    }
  }
  return last;
}

void send_query() noexcept {
  static constexpr std::uint8_t query[] = {0x1B, '[', '6', 'n'};
  console_send(query, sizeof query);
  if (terminal_state.answers_outstanding < 255) {
    ++terminal_state.answers_outstanding;
  }
  terminal_state.last_query_ms = now_ms();
}

// The byte as the terminal's own input processing would have made it, had the program not
// read it in raw mode: Enter's CR becomes LF again under ICRNL. -1: the terminal drops it.
int as_cooked(std::uint8_t byte) noexcept {
  const tcflag_t flags = terminal_state.saved.c_iflag;
  if (byte == 13) {
    if ((flags & IGNCR) != 0) {
      return -1;
    }
    return (flags & ICRNL) != 0 ? 10 : 13;
  }
  if (byte == 10 && (flags & INLCR) != 0) {
    return 13;
  }
  return byte;
}

// The report's two numbers, digits ';' digits 'R', as far as they have come.
struct AnswerNumbers {
  std::uint32_t values[2];
  int index;   // 0: the row's digits, 1: the column's
  int digits;  // digits of the number at index so far
};

// One byte after ESC [: partial while the report may go on, full at its R, none otherwise.
Match take_answer_byte(AnswerNumbers& numbers, std::uint8_t b) noexcept {
  if (b >= '0' && b <= '9') {
    std::uint32_t& value = numbers.values[numbers.index];
    if (value < 100000) {
      value = value * 10 + (b - '0');
    }
    ++numbers.digits;
    return Match::partial;
  }
  if (numbers.digits == 0) {
    return Match::none;
  }
  if (b == ';' && numbers.index == 0) {
    numbers.index = 1;
    numbers.digits = 0;
    return Match::partial;
  }
  return b == 'R' && numbers.index == 1 ? Match::full : Match::none;
}

// The report is 1-based; a 0 is taken as 1.
std::uint16_t zero_based(std::uint32_t value) noexcept {
  return static_cast<std::uint16_t>(value > 0 ? value - 1 : 0);
}

}  // namespace

Match match_answer(const std::uint8_t* bytes, std::size_t count, std::size_t& length,
                   CursorAnswer& answer) noexcept {
  if (count == 0 || bytes[0] != 0x1B) {
    return Match::none;
  }
  if (count == 1) {
    return Match::partial;
  }
  if (bytes[1] != '[') {
    return Match::none;
  }
  AnswerNumbers numbers{};
  for (std::size_t i = 2; i < count; ++i) {
    const Match match = take_answer_byte(numbers, bytes[i]);
    if (match == Match::full) {
      answer = {true, zero_based(numbers.values[0]), zero_based(numbers.values[1])};
      length = i + 1;
    }
    if (match != Match::partial) {
      return match;
    }
  }
  return Match::partial;
}

void remove_kept(std::size_t at, std::size_t length) noexcept {
  std::uint8_t* base = terminal_state.kept + terminal_state.kept_start;
  std::memmove(base + at, base + at + length, terminal_state.kept_count - at - length);
  terminal_state.kept_count -= length;
  // The bytes taken out were read after raw mode began, so the cooked ones are all before.
}

CursorAnswer ask_cursor_position() noexcept {
  if (!terminal_state.is_terminal || terminal_state.dumb || !terminal_state.raw_active || !in_foreground()) {
    return {false, 0, 0};
  }
  send_query();
  const std::int64_t deadline = now_ms() + cursor_answer_deadline_ms;
  for (;;) {
    // Answers come in the order of their queries: the one that leaves none outstanding is the
    // answer to this query; an earlier late one is only dropped.
    const CursorAnswer answer = take_answers();
    if (answer.known && terminal_state.answers_outstanding == 0) {
      return answer;
    }
    if (terminal_state.kept_count == kept_capacity) {
      return {false, 0, 0};  // a screenful of typed-ahead keys and no answer among them
    }
    // A break during the wait ends it; its flag stays for the first key read.
    if (wait_ready(terminal_state.in, POLLIN, deadline, wake_on_break) != Wake::key || !read_more()) {
      return {false, 0, 0};
    }
  }
}

bool wait_for_late_answers() noexcept {
  if (!terminal_state.is_terminal || !terminal_state.raw_active || terminal_state.final_wait_made) {
    return false;
  }
  terminal_state.final_wait_made = true;
  const std::int64_t last = terminal_state.last_query_ms + cursor_answer_last_ms;
  for (;;) {
    take_answers();
    if (terminal_state.answers_outstanding == 0 || terminal_state.kept_count == kept_capacity) {
      return false;
    }
    const Wake why = wait_ready(terminal_state.in, POLLIN, last, wake_on_break);
    if (why == Wake::break_key) {
      take_wake(Wake::break_key);
      return true;
    }
    if (why != Wake::key || !read_more()) {
      return false;
    }
  }
}

void settle_console_input() noexcept {
  if (!terminal_state.is_terminal) {
    give_back_read_ahead();  // a regular file on fd 0: the next reader starts after the last used
    return;
  }
  if (terminal_state.settled || !terminal_state.raw_active) {
    return;
  }
  terminal_state.settled = true;
  // The answer first, so that it never reaches the shell; then everything still queued, so
  // that the bytes handed back keep their order (TIOCSTI adds at the end of the queue).
  const std::int64_t last = terminal_state.last_query_ms + cursor_answer_last_ms;
  for (;;) {
    take_answers();
    const std::int64_t deadline =
        terminal_state.answers_outstanding > 0 && !terminal_state.final_wait_made ? last : 0;
    if (terminal_state.kept_count == kept_capacity ||
        wait_ready(terminal_state.in, POLLIN, deadline, wake_on_nothing) != Wake::key || !read_more()) {
      break;
    }
  }
  take_answers();
  if (terminal_state.keys_discarded) {
    system_calls.tcflush(terminal_state.in, TCIFLUSH);
    return;
  }
  const std::uint8_t* bytes = terminal_state.kept + terminal_state.kept_start;
  for (std::size_t i = 0; i < terminal_state.kept_count; ++i) {
    const int byte = i < terminal_state.cooked_remaining ? bytes[i] : as_cooked(bytes[i]);
    if (byte < 0) {
      continue;
    }
    const char c = static_cast<char>(byte);
    // Refused (kernels that turn TIOCSTI off): the rest is lost, as the manual page says.
    if (system_calls.push_input(terminal_state.in, &c) < 0) {
      break;
    }
  }
  terminal_state.kept_count = 0;
}

}  // namespace host
