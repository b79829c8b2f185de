#pragma once
// Terminal side of the host layer: the console device's bytes in and out, raw mode, the
// window size, the start-up cursor query, and the break, suspend and continue signals.
//
// This layer only moves bytes; what they mean (glyphs, key codes, the cursor model) is the
// console's business. Everything this program ever sends to the terminal:
//
//   ESC [ 6 n   device status report: asks for the cursor position, once, at start-up; the
//               terminal answers ESC [ row ; column R (1-based)
//   BEL (7)     the bell
//   BS (8)      cursor one column left (never sent in the left column)
//   LF (10)     cursor one row down, same column; at the bottom row the screen scrolls up
//               (output processing is off, so no CR is added)
//   CR (13)     cursor to the left column
//   UTF-8 text  glyphs, each one column wide; never a raw control or escape byte
//
// No colours, no clearing, no cursor addressing: the screen keeps what was on it.
//
// Without a terminal (/dev/tty cannot be opened) the console is the standard streams: bytes go
// to fd 1 unchanged and come from fd 0, and nothing above is sent or changed.
#include <cstddef>
#include <cstdint>

namespace host {

struct ConsoleSetup {
  bool is_terminal;            // false: the standard streams
  std::uint16_t rows;          // from TIOCGWINSZ; 0 when the terminal reports nothing
  std::uint16_t columns;
  bool cursor_known;           // the cursor-position report came within its deadline
  std::uint16_t cursor_row;    // zero-based
  std::uint16_t cursor_column;
  std::uint8_t erase_char;     // the terminal's VERASE and VKILL; 0 when disabled
  std::uint8_t kill_char;
};

// Opens /dev/tty, records its settings, puts it in raw mode, reads the window size and asks
// for the cursor position (about 200 ms deadline; bytes that arrive before the answer are kept
// as input, in order). Without a terminal: the standard streams, and only is_terminal false.
ConsoleSetup open_console() noexcept;

// Sends the bytes in one write(2), continuing a partial one and retrying EINTR; failures are
// silent (a console write never fails).
void console_send(const std::uint8_t* bytes, std::size_t count) noexcept;

enum class InputStatus : std::uint8_t {
  byte,        // `byte` holds the next input byte
  timeout,     // nothing came within the time asked for
  break_wake,  // the break signal arrived while waiting (or before the wait began)
  ended,       // the input has ended (end of fd 0, or the terminal hung up)
};

struct InputEvent {
  InputStatus status;
  std::uint8_t byte;
  // The byte was queued before raw mode began, so the terminal had already turned Enter's CR
  // into LF; on the standard streams LF is always Enter.
  bool lf_is_enter;
};

// The next input byte; timeout_ms < 0 waits without limit. A break signal wakes the wait at
// once; it is reported once per signal.
InputEvent console_receive(int timeout_ms) noexcept;

// Throws away every byte typed ahead and not yet read (tcflush of the terminal's input, and
// the bytes kept from the cursor query); nothing on the standard streams.
void discard_typed_ahead() noexcept;

// SIGINT (unless it was ignored at start): calls on_break, which must be async-signal-safe,
// and wakes a waiting console_receive. SA_RESTART, so that a break never makes a file call
// fail. Call after the runtime has recorded the dispositions, before open_console (a break
// during the cursor query must not kill the process in raw mode).
void install_break_signal(void (*on_break)() noexcept) noexcept;

// With a terminal: SIGTSTP (the settings back, then stop) and SIGCONT (raw mode again, when in
// the foreground). Nothing on the standard streams. Call after open_console.
void install_job_control_signals() noexcept;

// Puts the terminal's settings back as they were before the program changed them (TCSANOW:
// typed-ahead input stays). Safe to call from a signal handler, idempotent, silent; a no-op if
// nothing was changed. After it, a SIGCONT no longer sets raw mode.
void restore_terminal() noexcept;

}  // namespace host
