// SPDX-License-Identifier: MIT
// The console's start-up, its device and standard files, and the break key.
#include "console/console.h"
#include "host/terminal.h"
#include "runtime/runtime.h"

namespace console {
namespace {

void silent_show(void*, const Window&, std::uint8_t, const std::uint8_t*, std::size_t, EchoWraps*) noexcept {}
KeyEvent silent_next_key(void*) noexcept { return {KeyKind::ended, 0}; }
void silent_discard_keys(void*) noexcept {}

constexpr ConsoleDevice silent{nullptr, silent_show, silent_next_key, silent_discard_keys};

}  // namespace

// Set before any code runs, so that nothing ever finds a device operation missing.
constinit ConsoleDevice console_device = silent;
ConsoleState console_state;
TextFile standard_input;
TextFile standard_output;

ConsoleDevice silent_device() noexcept { return silent; }

namespace {

// 80 x 25 when the terminal reports no size; a window coordinate is one byte, so at most 256.
constexpr std::uint16_t default_columns = 80;
constexpr std::uint16_t default_rows = 25;
constexpr std::uint16_t largest_side = 256;
// Light grey on black: the attribute stands for the terminal's own colours.
constexpr std::uint8_t plain_attribute = 0x07;

std::uint8_t last_index(std::uint16_t size, std::uint16_t otherwise) noexcept {
  if (size == 0) {
    size = otherwise;
  }
  if (size > largest_side) {
    size = largest_side;
  }
  return static_cast<std::uint8_t>(size - 1);
}

std::uint8_t held_within(std::uint16_t value, std::uint8_t low, std::uint8_t high) noexcept {
  return value < low ? low : value > high ? high : static_cast<std::uint8_t>(value);
}

}  // namespace

void set_console_window(std::uint16_t rows, std::uint16_t columns) noexcept {
  console_state.window = {0, 0, last_index(columns, default_columns), last_index(rows, default_rows)};
}

Cursor cursor_within_window(std::uint16_t column, std::uint16_t row) noexcept {
  const Window& w = console_state.window;
  return {held_within(column, w.left, w.right), held_within(row, w.top, w.bottom)};
}

namespace {

void close_standard_input() noexcept { close_text_file(standard_input); }
void close_standard_output() noexcept {
  close_text_file(standard_output);
  // A late cursor answer is waited for here, with the output written and no signal blocked:
  // a break in this wait ends the run as a break, an ending signal ends it at once.
  if (host::wait_for_late_answers()) {
    check_break();
  }
}

}  // namespace

void console_start() noexcept {
  console_state.end_of_file_key_enabled = false;
  console_state.break_pending.store(false);
  console_state.break_check_enabled = true;
  // Before the terminal goes raw: a break from here on only sets the flag.
  host::install_break_signal(on_break_key);

  const host::ConsoleSetup terminal = open_terminal_device(console_device);
  if (!terminal.is_terminal) {
    console_device = stream_device();
  }
  set_console_window(terminal.window.rows, terminal.window.columns);
  console_state.text_attribute = plain_attribute;
  if (terminal.is_terminal) {
    // No answer to the cursor query: the start of the bottom row, where a shell prompt was.
    const Cursor cursor = terminal.cursor.known
                              ? cursor_within_window(terminal.cursor.column, terminal.cursor.row)
                              : Cursor{0, console_state.window.bottom};
    set_terminal_cursor(cursor);
    host::install_job_control_signals();
  }

  bind_console(standard_input);
  open_for_input(standard_input);
  bind_console(standard_output);
  open_for_output(standard_output);
  runtime::hand_standard_files({close_standard_input, close_standard_output});
  // A record transfer that waits (FIFO, socket, device) ends on a break as a key read does.
  host::hand_transfer_break_ending(check_break);
}

void on_break_key() noexcept {
  if (console_state.break_check_enabled) {
    console_state.break_pending.store(true);
  }
}

void check_break() noexcept {
  if (!console_state.break_pending.load()) {
    return;
  }
  // Cleared first: the close of standard output during the ending passes this check again.
  console_state.break_pending.store(false);
  console_device.discard_keys(console_device.context);
  console_put_char('^');
  console_put_char('C');
  console_line_end();
  runtime::end_program(runtime::exit_code_break);
}

}  // namespace console
