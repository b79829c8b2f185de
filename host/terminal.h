// SPDX-License-Identifier: MIT
#pragma once
// Terminal side of the host layer: the console device's bytes in and out, raw mode, the
// window size, the cursor query, the waits and the signals that wake them.
//
// This layer only moves bytes; what they mean (glyphs, key codes, the cursor model) is the
// console's business. Everything this program ever sends to the terminal:
//
//   ESC [ 6 n   device status report: asks for the cursor position (at start-up, after a
//               resize, after a continue); the terminal answers ESC [ row ; column R (1-based).
//               Never sent with TERM=dumb, nor while the program is not in the foreground.
//   ESC [ A     cursor one row up, and ESC [ n C, n columns right: the line editor's erase
//               going back across the wrap to the end of the row above. Not with TERM=dumb.
//   BEL (7)     the bell
//   BS (8)      cursor one column left (never sent in the left column)
//   LF (10)     cursor one row down, same column; at the bottom row the screen scrolls up
//               (output processing is off, so no CR is added)
//   CR (13)     cursor to the left column
//   UTF-8 text  glyphs, each one column wide; never a raw control or escape byte
//
// No colours, no clearing, no absolute cursor addressing: the screen keeps what was on it.
//
// A cursor answer that comes late is recognised and dropped wherever it arrives: among the
// keys (an ESC then waits for the rest of it), or at the end, where the program waits for it
// until one second after the query at most. Keys read and not used are handed back to the
// terminal's input queue at the end (TIOCSTI), unless a break threw them away; where the system
// refuses TIOCSTI they are lost.
//
// Without a terminal (/dev/tty cannot be opened) the console is the standard streams: bytes go
// to fd 1 unchanged and come from fd 0, and nothing above is sent or changed.
//
// Built in pieces by what they do, around one state record (host/terminal_state.h):
// terminal_mode.cpp raw mode and its restore; terminal_wait.cpp the waits and their wake
// reasons (host/wake.h); terminal_signals.cpp the signals and the stop; terminal_output.cpp
// the output; terminal_cursor.cpp the cursor query and the end of the input;
// terminal_input.cpp the input bytes.
#include <poll.h>
#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "host/wake.h"

namespace host {

struct CursorAnswer {
  bool known;         // the report came within its deadline
  std::uint16_t row;  // zero-based
  std::uint16_t column;
};

struct WindowSize {
  std::uint16_t rows;  // 0 when the terminal reports nothing
  std::uint16_t columns;
};

struct ConsoleSetup {
  bool is_terminal;  // false: the standard streams
  bool dumb;         // TERM=dumb: the terminal understands no escape sequence, none may be sent
  WindowSize window;
  CursorAnswer cursor;
  std::uint8_t erase_char;  // the terminal's VERASE and VKILL; 0 when disabled
  std::uint8_t kill_char;
};

// Opens /dev/tty, records its settings, puts it in raw mode, reads the window size and asks
// for the cursor position. Without a terminal: the standard streams, and only is_terminal false.
ConsoleSetup open_console() noexcept;

// The terminal's size now (TIOCGWINSZ).
WindowSize console_window_size() noexcept;

// Asks for the cursor position and waits about 200 ms for the answer; bytes that arrive
// before it are kept as input, in order. Unknown at once with TERM=dumb, in the background,
// or without a terminal.
CursorAnswer ask_cursor_position() noexcept;

// Sends all the bytes through the one write-all loop (host/retry.h: partial writes continued,
// EINTR retried, a non-blocking terminal waited for); failures are silent (a console write
// never fails).
void console_send(const std::uint8_t* bytes, std::size_t count) noexcept;

struct InputEvent {
  Wake reason;
  std::uint8_t byte;
  // The byte was queued before raw mode began, so the terminal had already turned Enter's CR
  // into LF; on the standard streams LF is always Enter.
  bool lf_is_enter;
};

// The next input byte or the reason the wait ended; timeout_ms < 0 waits without limit. Each
// signal is reported once. The waking signals (host/wake.h) are blocked only between the
// check of their flags and the wait, which unblocks them atomically (ppoll), so none is lost
// and no descriptor is needed for it.
InputEvent console_receive(int timeout_ms) noexcept;

// For a run of console_receive calls in a row (the standard streams' bytes, one wait each):
// the waking signals stay blocked from the first to the last, and each wait lets them
// through (ppoll) as a single wait does, so the run costs no mask change per byte. Nothing
// when fd 0 is a regular file, which never waits. Release before anything else waits.
void hold_waking_signals() noexcept;
void release_waking_signals() noexcept;

// The standard streams with a regular file on fd 0, which is read in blocks: moves the file's
// offset back over the bytes read and not taken, so that a following reader of the same open
// file (`(real48write; cat) < file`) starts just after the last byte the program used. Done
// at a line end by the console and at every ending (settle_console_input).
void give_back_read_ahead() noexcept;

// Throws away every byte typed ahead and not yet read (tcflush of the terminal's input, and
// the bytes kept); nothing on the standard streams. After it nothing is handed back.
void discard_typed_ahead() noexcept;

// Waits until `fd` is ready for `events` (POLLIN or POLLOUT), or a break arrives: false for
// the break. The record transfers on FIFOs, sockets and devices wait here.
bool wait_descriptor(int fd, short events) noexcept;

// The record transfers' wait: on a FIFO, socket or device, waits until `fd` is ready for
// `events`; a break met there calls the break ending the console handed over, which ends the
// program (a third break check point, beside the key read and the console write). Regular
// files never wait, and nothing waits before the console has handed its ending over.
void wait_for_transfer(int fd, short events) noexcept;
void hand_transfer_break_ending(void (*break_ending)() noexcept) noexcept;

// SIGINT (unless it was ignored at start): calls on_break, which must be async-signal-safe,
// and wakes a waiting console_receive or wait_descriptor. SA_RESTART, so that a break never
// makes a file call fail. Call after the runtime has recorded the dispositions, before
// open_console (a break during the cursor query must not kill the process in raw mode).
void install_break_signal(void (*on_break)() noexcept) noexcept;

// With a terminal: SIGTSTP (the settings back, then stop), SIGCONT (raw mode again; continued
// in the background, the program first stops until `fg` brings it back) and SIGWINCH, each
// unless ignored at start. Call after open_console.
void install_job_control_signals() noexcept;

// The console's last wait, once its output is written and before the ending blocks any signal:
// for outstanding cursor answers, until one second after the last query at most; the bytes
// read meanwhile are kept for settle_console_input. True when a break ended the wait (the
// console ends the run as a break); an ending signal met here ends the run at once, since the
// ending then waits no more. False at once when nothing is outstanding (or no terminal).
bool wait_for_late_answers() noexcept;

// The end of the console, before the settings go back (without a terminal: only
// give_back_read_ahead): waits for an outstanding cursor answer until one second after the
// query at most (unless wait_for_late_answers has waited), reads what is still queued, and
// hands back every byte read and not used, in order, while raw mode is still on (unless a
// break discarded them). Call once, with the handled signals blocked (as the ending has them).
void settle_console_input() noexcept;

// Puts the terminal's settings back as they were before the program changed them (TCSANOW:
// typed-ahead input stays). Safe to call from a signal handler, idempotent, silent; a no-op if
// nothing was changed. After it, a SIGCONT no longer sets raw mode.
void restore_terminal() noexcept;

// The console's state back to its start (no terminal, nothing kept, nothing outstanding), for
// tests that run the console more than once in one process.
void reset_console_host() noexcept;

}  // namespace host
