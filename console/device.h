// SPDX-License-Identifier: MIT
#pragma once
// The display and keyboard behind the console: the terminal, the standard streams when there
// is no terminal, or (in tests) an in-memory screen and a scripted key list.
#include <cstddef>
#include <cstdint>

#include "console/screen.h"

namespace host {
struct ConsoleSetup;  // host/terminal.h: what opening the terminal found
struct InputEvent;    // host/terminal.h: the next input byte or why the wait ended
}  // namespace host

namespace console {

// Why a wait for input ended, as the console names it. The line reader meets key, break_wake,
// ended, hangup and redraw; timeout, resized and resumed are the terminal device's own (a
// key sequence cut off, the terminal changed under it) and never leave it.
enum class KeyKind : std::uint8_t {
  key,         // `code` is the key's 8-bit code (from key_event_of: the input byte as it came)
  break_wake,  // the break key woke the wait: the key word 0, which reads as code 3
  ended,       // no more keys will come: the standard input has ended
  hangup,      // the terminal went away: the line typed so far is not a line
  redraw,      // the screen no longer shows the line being typed (the shell wrote over it
               // while the program was stopped): show it again at the cursor
  timeout,     // nothing came within the time the device asked for
  resized,     // the terminal's window changed size
  resumed,     // the program was continued after a stop
};

struct KeyEvent {
  KeyKind kind;
  std::uint8_t code;
};

// The one switch over host::Wake: what a wait of the host ended with, as the console's event.
KeyEvent key_event_of(const host::InputEvent& input) noexcept;

// What a data read gave: the bytes stored, ended by CR LF where the line ended; 0 when the
// input has ended. `error` is the I/O error code of a failed echo, or 0.
struct DataRead {
  std::uint16_t length;
  std::uint16_t error;
};

// show, next_key and discard_keys are always set: console_device is the silent device until
// console_start chooses one. read_data and take_show_error may be null.
struct ConsoleDevice {
  void* context;
  // Shows bytes by the character rules at the cursor, inside the window, as one batch (one
  // write to a terminal). `echo_wraps` is null for a program's output; for the line editor's
  // echo it is the line's wraps, and a device that can move its cursor up follows the echo's
  // rule for BS (screen.h) and records the wraps there.
  void (*show)(void* context, const Window& window, std::uint8_t attribute, const std::uint8_t* bytes,
               std::size_t count, EchoWraps* echo_wraps) noexcept;
  // Waits for the next key.
  KeyEvent (*next_key)(void* context) noexcept;
  // Throws away every key typed and not yet read.
  void (*discard_keys)(void* context) noexcept;
  // Null for a device of keys. For a device of data (the standard streams): the next bytes of
  // input, at most `capacity` (at least 2), echoed; no key edits them. Standard input's
  // refill then takes them instead of an edited line.
  DataRead (*read_data)(void* context, std::uint8_t* buffer, std::uint16_t capacity) noexcept = nullptr;
  // Null when showing never fails. Otherwise the I/O error code of the first failed show
  // since the last call (0: none), which the output then leaves pending.
  std::uint16_t (*take_show_error)(void* context) noexcept = nullptr;
};

// What console_start chose, or what a test put in its place; the silent device before that.
extern ConsoleDevice console_device;

// A device with no display and no keys: shows nothing, every wait for a key ends at once
// with KeyKind::ended, nothing to discard.
ConsoleDevice silent_device() noexcept;

// The controlling terminal: glyphs as UTF-8 and the cursor model, keys through the key decoder.
// Opens it (raw mode, window size, cursor position) and gives what the host found; all zero,
// is_terminal false, when there is none.
host::ConsoleSetup open_terminal_device(ConsoleDevice& device) noexcept;

// The terminal moved under the console: a new window size (resize) or a continue after a
// stop. The window and the cursor model follow the terminal (the cursor is asked again);
// true when the line being typed must be shown again (the cursor is no longer where the
// console left it). One handler for each, in one place.
enum class TerminalChange : std::uint8_t { resize, resumed };
bool follow_terminal_change(TerminalChange change) noexcept;

// The console's window becomes the whole terminal of rows x columns (80 x 25 where the
// terminal reports nothing; at most 256 each way).
void set_console_window(std::uint16_t rows, std::uint16_t columns) noexcept;
// A reported position held inside the console's window.
Cursor cursor_within_window(std::uint16_t column, std::uint16_t row) noexcept;

// The standard streams: bytes to fd 1 unchanged but for line ends (LF alone), and the bytes
// of fd 0 as data, a line to each LF.
ConsoleDevice stream_device() noexcept;

// The terminal device's own cursor model, placed where the terminal's cursor stands.
void set_terminal_cursor(Cursor cursor) noexcept;

}  // namespace console
