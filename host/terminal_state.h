// SPDX-License-Identifier: MIT
#pragma once
// Inside the host only, for the pieces of the terminal side (host/terminal_*.cpp): the one
// state record and the functions they share. Nothing outside host/terminal_*.cpp includes it.
#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>

#include "host/clock.h"
#include "host/terminal.h"
#include "host/wake.h"

namespace host {

inline constexpr int cursor_answer_deadline_ms = 200;
// At the end, an outstanding answer is waited for until this long after its query.
inline constexpr int cursor_answer_last_ms = 1000;
// While an answer is outstanding, an ESC waits this long for each further byte of it.
inline constexpr int answer_byte_gap_ms = 250;
// Room for everything the terminal can hold queued (4096 bytes) and what was read before.
inline constexpr std::size_t kept_capacity = 8192;

// Everything the terminal side knows, in one place; reset as a whole. The flags marked
// volatile are shared with the signal handlers.
struct TerminalState {
  int in = 0;   // /dev/tty, or fd 0 for the standard streams
  int out = 1;  // /dev/tty, or fd 1
  bool is_terminal = false;
  bool dumb = false;  // TERM=dumb: no escape sequence is ever sent

  struct termios saved {};
  struct termios raw {};
  volatile sig_atomic_t settings_saved = 0;
  // Raw mode is (or is being) set: only then is there anything to put back. Settings that a
  // shell has in place meanwhile (after a stop) are never overwritten.
  volatile sig_atomic_t raw_active = 0;
  // Set by restore_terminal: from then on nothing puts raw mode back.
  volatile sig_atomic_t restored_for_good = 0;

  // Set by the waking signals' handler, one for each row of host/wake.h; taken by the waits.
  volatile sig_atomic_t wake_seen[waking_signal_count] = {};

  // The input bytes kept (below): where they start and how many.
  std::size_t kept_start = 0;
  std::size_t kept_count = 0;
  // Bytes that were queued before raw mode began: the terminal had turned CR into LF in them.
  std::size_t cooked_remaining = 0;
  // The ESC at the front was judged a key, not the start of a cursor answer.
  bool front_is_key = false;
  bool input_ended = false;
  bool hung_up = false;
  // The standard streams only: what fd 0 is, asked once, at the first read.
  enum class Source : std::uint8_t { unknown, regular_file, other } source = Source::unknown;
  // The waking signals held blocked over a run of waits (hold_waking_signals), and the mask
  // that was in place before, which the waits let through.
  bool waking_held = false;
  sigset_t before_hold{};
  // A break threw the typed-ahead keys away: nothing is handed back.
  bool keys_discarded = false;
  bool settled = false;
  // The console's last wait for late cursor answers has been (or is being) made: the ending
  // waits no more, so a signal met in that wait ends the run at once.
  bool final_wait_made = false;

  // Cursor queries sent and not yet answered, and when the last one went out.
  std::uint8_t answers_outstanding = 0;
  std::int64_t last_query_ms = 0;

  // Handed over by the console: the break key's callback (from the SIGINT handler) and the
  // break ending of a record transfer's wait.
  void (*break_callback)() noexcept = nullptr;
  void (*transfer_break_ending)() noexcept = nullptr;

  // Last, so that the small fields above share a page and a run that reads no input never
  // touches these 8 KiB. Input read ahead of its use: bytes that came before or around a
  // cursor answer, or a block of a regular file on fd 0. Otherwise input is read one byte at
  // a time, so that keys typed after the last one the program takes stay queued for whatever
  // reads the terminal (or the pipe on the standard input) next. A regular file is read in
  // blocks instead, and what was read past the line taken is given back by moving the file's
  // offset (lseek), which a following reader of the same open file shares.
  std::uint8_t kept[kept_capacity];
};

// Everything the terminal side knows; reset as a whole by reset_console_host.
extern TerminalState terminal_state;

enum class Match : std::uint8_t { none, partial, full };

// Async-signal-safe. SIGTTOU held off, so that an ending in the background neither stops the
// process nor fails.
void put_back_settings() noexcept;

bool in_foreground() noexcept;

// Raw mode again after a stop. A job continued in the background is stopped by the attempt
// (SIGTTOU) and gets raw mode when `fg` continues it; the shell's settings stay meanwhile.
// Where the kernel would let the attempt through from the background (SIGTTOU ignored or
// blocked) nothing is changed.
void resume_raw_mode() noexcept;

// The host's clock (host/clock.h), signed for deadlines, where -1 stands for none.
inline std::int64_t now_ms() noexcept { return static_cast<std::int64_t>(monotonic_milliseconds()); }

std::size_t row_of_signal(int signal) noexcept;

// Takes the flag of a reason: true when its signal had come. A reason no signal gives has none.
bool take_wake(Wake reason) noexcept;

// Waits until fd is ready (Wake::key), the deadline passes (Wake::timeout, < 0: no limit) or a
// flag of `wake_on` is set (its reason).
// The flags are left set: the caller takes the one it acts on. The waking signals are blocked
// from the check of the flags until ppoll, which unblocks them for the wait itself, so a
// signal between the check and the wait still ends the wait at once.
Wake wait_ready(int fd, short events, std::int64_t deadline_ms, unsigned wake_on) noexcept;

// The standard streams only: whether fd 0 is a regular file, asked once.
bool input_is_regular_file() noexcept;

// Appends one byte of what the console has to offer to the kept bytes; false when the input
// has ended (end of fd 0) or the terminal has hung up (0 or EIO on it).
bool read_more() noexcept;

// Whether bytes[0..count) begin with a cursor answer ESC [ digits ; digits R: its length and
// position when whole, partial when the bytes so far can still become one.
Match match_answer(const std::uint8_t* bytes, std::size_t count, std::size_t& length,
                   CursorAnswer& answer) noexcept;

void remove_kept(std::size_t at, std::size_t length) noexcept;

}  // namespace host
