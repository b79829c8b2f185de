// SPDX-License-Identifier: MIT
#pragma once
// Text files bound to the console: buffered output with the console's wrap and scroll rules,
// the keyboard line editor with number reading, the console's start-up and the break key.
//
// Failures are never returned: an operation records its code as the pending I/O code
// (runtime::record_io_error), and every write and read operation does nothing while a code is
// pending.
//
// The codes (runtime/error_codes.h):
//   error_not_assigned         open of a text file whose mode is no text-file marker
//   error_not_open             close of a text file that is not open
//   error_not_open_for_input   reading from a text file not open for input
//   error_not_open_for_output  writing to a text file not open for output
//   error_invalid_number       read_real: the token is not wholly a number, is out of range, or
//                              is longer than 4,096 bytes (never cut)
//   error_disk_full, error_write_fault  standard streams only: writing fd 1 failed (disk
//                              full; anything else)
//   error_read_past_end        read_real: the input ended before any number (the standard
//                              streams ran dry, or the terminal hung up). Never a stored zero:
//                              the value read is 0 but the code is pending, so the caller's
//                              check_io_error ends the program there.
//
// A run: runtime::program_start(), console_start(), then statements, e.g.
//
//     write_string(standard_output, "Enter a real value: ", 0);
//     end_write(standard_output);               // shown at once, at the cursor
//     real48::Real48 x = read_real(standard_input);
//     skip_line_end(standard_input);
//
// Text waits in the 128-byte buffer of standard output until the statement ends
// (write_line_end, end_write) or the buffer is full; each hand-over is one console_write,
// which reaches the terminal in one write and ends with the break check.
#include <atomic>
#include <cstdint>
#include <string_view>

#include "console/device.h"
#include "console/screen.h"
#include "real48/real48.h"

namespace console {

struct TextFile;

// A device operation: 0 for success, otherwise an I/O error code that becomes pending.
using DeviceOperation = std::uint16_t (*)(TextFile& file) noexcept;

inline constexpr std::uint16_t console_buffer_size = 128;

struct TextFile {
  std::uint16_t handle;  // not used by the console
  std::uint16_t mode;    // runtime::marker_closed, marker_input or marker_output
  std::uint16_t buffer_size;
  std::uint16_t buffer_pos;  // input: next unread byte; output: bytes waiting
  std::uint16_t buffer_end;  // input: valid bytes in buffer
  std::uint8_t* buffer;
  DeviceOperation open_op;      // set by binding; the open sets the three below
  DeviceOperation transfer_op;  // input: refill the buffer; output: write out the buffer
  DeviceOperation flush_op;     // end of each write statement, after a skipped line end; may be null
  DeviceOperation close_op;
  char name[80];  // up to 79 characters; empty for the console
  std::uint8_t own_buffer[console_buffer_size];
};

struct ConsoleState {
  Window window;                    // the whole terminal, from its size
  std::uint8_t text_attribute;      // the terminal's own colours: no colour is ever sent
  bool break_check_enabled;         // true; nothing changes it
  bool end_of_file_key_enabled;     // false; nothing changes it
  std::atomic<bool> break_pending;  // set by the break signal's handler
};
static_assert(std::atomic<bool>::is_always_lock_free, "break_pending is set in a signal handler");

extern ConsoleState console_state;
extern TextFile standard_input;
extern TextFile standard_output;

// ---- Start-up and break ---------------------------------------------------------------

// Once, right after runtime::program_start(): installs the break (SIGINT) and job-control
// handlers, opens the terminal (raw mode, window from its size, cursor from its report) or
// falls back to the standard streams, fills console_state, binds and opens standard input
// then standard output, and hands their closers to the runtime. Nothing is cleared or moved:
// output starts where the cursor stood.
void console_start() noexcept;

// Mode marker_closed, the 128-byte own buffer, open_op console_open, an empty name.
void bind_console(TextFile& file) noexcept;
// Installs the device operations for the mode the open has set; always 0.
std::uint16_t console_open(TextFile& file) noexcept;

// Opening (an open file is closed first; a mode that is no text-file marker gives 102) and
// closing (output writes out its buffer first; a file not open gives 103).
void open_for_input(TextFile& file) noexcept;
void open_for_output(TextFile& file) noexcept;
void close_text_file(TextFile& file) noexcept;

// The break signal's handler: sets break_pending when break checks are enabled; nothing else.
void on_break_key() noexcept;
// With a break pending: clear it, discard typed-ahead keys, show "^C" and a line end, then
// runtime::end_program(255). Called after every key read and at the end of every console_write.
void check_break() noexcept;

// ---- Output --------------------------------------------------------------------------

void write_blanks(TextFile& file, std::uint16_t count) noexcept;
void write_bytes(TextFile& file, const std::uint8_t* bytes, std::uint16_t count) noexcept;
// (width - length) blanks when positive, then the text (0 to 255 bytes; longer is cut to 255).
void write_string(TextFile& file, std::string_view text, std::int16_t width) noexcept;
void write_char(TextFile& file, std::uint8_t ch, std::int16_t width) noexcept;
// The value right-aligned in `width`; decimals < 0 is the scientific form (17: " 1.5000000000E+00").
void write_real(TextFile& file, real48::Real48 x, std::int16_t width, std::int16_t decimals) noexcept;
// Appends CR LF and ends the statement (flush_op).
void write_line_end(TextFile& file) noexcept;
// Ends the statement without a line end (flush_op).
void end_write(TextFile& file) noexcept;

// Standard output's transfer_op and flush_op: shows the buffered bytes, then check_break.
// 0 on a terminal; on the standard streams a failed write of fd 1 gives its code (101 disk
// full, 160 otherwise), so that a script learns its output was lost.
std::uint16_t console_write(TextFile& file) noexcept;
// One byte at the cursor by the character rules (the echo and the break echo).
void console_put_char(std::uint8_t byte) noexcept;
// CR, then LF.
void console_line_end() noexcept;

// ---- Input ---------------------------------------------------------------------------

// Waits for the device's next key event (device.h: a key, the break's wake, the end of the
// input, a hangup or a redraw) and gives it as it is, after check_break.
KeyEvent read_key() noexcept;

// Standard input's transfer_op: one edited line into the buffer, ended by CR LF; 0. When the
// input has ended before the line began, or the terminal hung up during it, the buffer is left
// empty (buffer_end 0): the line is dropped, and read_real then gives 100.
// On the standard streams the bytes are data instead: as many as the buffer takes, a line
// ended by LF (stored as CR LF, a CR just before it dropped) and of any length, echoed
// unchanged; the result is the code of a failed echo.
std::uint16_t console_read_line(TextFile& file) noexcept;

// Skips blanks and control bytes, then reads a token of bytes above 32 and converts it whole.
// Empty token: 0 and no error, except when the input ended first (100). A token that is not
// wholly a number, or longer than 4,096 bytes: 106 and 0. A 26 before the token ends the scan
// with an empty token on a terminal only; in data from the standard streams it is a blank.
real48::Real48 read_real(TextFile& file) noexcept;
// Consumes up to and including the next CR, and an LF right after it; then flush_op.
void skip_line_end(TextFile& file) noexcept;

}  // namespace console
