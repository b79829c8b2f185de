// SPDX-License-Identifier: MIT
#include "host/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "host/process.h"
#include "host/retry.h"
#include "host/signals.h"
#include "host/system_calls.h"

namespace host {
namespace {

constexpr int cursor_answer_deadline_ms = 200;
// At the end, an outstanding answer is waited for until this long after its query.
constexpr int cursor_answer_last_ms = 1000;
// While an answer is outstanding, an ESC waits this long for each further byte of it.
constexpr int answer_byte_gap_ms = 250;
// Room for everything the terminal can hold queued (4096 bytes) and what was read before.
constexpr std::size_t kept_capacity = 8192;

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

  // Last, so that the small fields above share a page and a run that reads no input never
  // touches these 8 KiB. Input read ahead of its use: bytes that came before or around a cursor answer, or a block
  // of a regular file on fd 0. Otherwise input is read one byte at a time, so that keys typed
  // after the last one the program takes stay queued for whatever reads the terminal (or the
  // pipe on the standard input) next. A regular file is read in blocks instead, and what was
  // read past the line taken is given back by moving the file's offset (lseek), which a
  // following reader of the same open file shares.
  std::uint8_t kept[kept_capacity];
};

TerminalState terminal;
void (*break_callback)() noexcept = nullptr;
void (*transfer_break_ending)() noexcept = nullptr;

// The terminal's settings while the program runs.
struct termios make_raw(const struct termios& original) noexcept {
  struct termios raw = original;
  // Input: CR stays 13 (no CR/LF translation), Ctrl-S and Ctrl-Q arrive as keys (no flow
  // control), all eight bits of a byte kept.
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP);
  // Output: no processing, so LF only moves down; the console sends CR itself.
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // Local: keys one at a time and no echo (the editor echoes); no Ctrl-V or Ctrl-O handling;
  // signals stay on for the interrupt character (the break key) only. NOFLSH: the interrupt
  // character must not throw away output still on its way; the break discards input itself.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN);
  raw.c_lflag |= NOFLSH;
  // Control characters: Ctrl-\ and Ctrl-Z become ordinary keys; a read returns after one byte.
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

void set_settings(const struct termios& settings) noexcept {
  retry_interrupted([&] { return system_calls.tcsetattr(terminal.in, TCSANOW, &settings); });
}

// Async-signal-safe. SIGTTOU held off, so that an ending in the background neither stops the
// process nor fails.
void put_back_settings() noexcept {
  if (!terminal.settings_saved || !terminal.raw_active) {
    return;
  }
  sigset_t ttou;
  sigset_t before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  system_calls.sigprocmask(SIG_BLOCK, &ttou, &before);
  set_settings(terminal.saved);
  terminal.raw_active = 0;
  system_calls.sigprocmask(SIG_SETMASK, &before, nullptr);
}

bool in_foreground() noexcept { return system_calls.tcgetpgrp(terminal.in) == system_calls.getpgrp(); }

// Raw mode again after a stop, in the foreground only: a job continued in the background
// leaves the shell's settings alone and gets raw mode when it is brought back (SIGTTIN stops
// it at its next read, and the SIGCONT of `fg` arrives here again).
void resume_raw_mode() noexcept {
  if (terminal.settings_saved && !terminal.restored_for_good && in_foreground()) {
    terminal.raw_active = 1;
    set_settings(terminal.raw);
  }
}

std::int64_t now_ms() noexcept {
  struct timespec t;
  system_calls.clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The row of host/wake.h for a reason or a signal; waking_signal_count for none.
std::size_t row_of(Wake reason) noexcept {
  std::size_t row = 0;
  while (row < waking_signal_count && waking_signals[row].reason != reason) {
    ++row;
  }
  return row;
}

std::size_t row_of_signal(int signal) noexcept {
  std::size_t row = 0;
  while (row < waking_signal_count && waking_signals[row].signal != signal) {
    ++row;
  }
  return row;
}

sigset_t waking_signal_set() noexcept {
  sigset_t set;
  sigemptyset(&set);
  for (const WakingSignal& waking : waking_signals) {
    sigaddset(&set, waking.signal);
  }
  return set;
}

// Takes the flag of a reason: true when its signal had come. A reason no signal gives has none.
bool take_wake(Wake reason) noexcept {
  const std::size_t row = row_of(reason);
  if (row == waking_signal_count || !terminal.wake_seen[row]) {
    return false;
  }
  terminal.wake_seen[row] = 0;
  return true;
}

bool flag_ends_wait(unsigned wake_on, Wake& why) noexcept {
  for (std::size_t row = 0; row < waking_signal_count; ++row) {
    if ((waking_signals[row].ends & wake_on) != 0 && terminal.wake_seen[row]) {
      why = waking_signals[row].reason;
      return true;
    }
  }
  return false;
}

// Waits until fd is ready (Wake::key), the deadline passes (Wake::timeout, < 0: no limit) or a
// flag of `wake_on` is set (its reason).
// The flags are left set: the caller takes the one it acts on. The waking signals are blocked
// from the check of the flags until ppoll, which unblocks them for the wait itself, so a
// signal between the check and the wait still ends the wait at once.
Wake wait_ready(int fd, short events, std::int64_t deadline_ms, unsigned wake_on) noexcept {
  sigset_t during_wait;
  const bool held = terminal.waking_held;
  if (held) {
    during_wait = terminal.before_hold;  // blocked already, from before the first of the run
  } else {
    const sigset_t waking = waking_signal_set();
    system_calls.sigprocmask(SIG_BLOCK, &waking, &during_wait);
  }
  Wake why = Wake::key;
  // A signal that interrupts the wait is retried like any call, its flag looked at first.
  constexpr int woken_by_flag = -2;
  const int got = retry_interrupted([&] {
    if (flag_ends_wait(wake_on, why)) {
      errno = 0;  // not an interrupted call: no retry
      return woken_by_flag;
    }
    struct timespec timeout {};
    const struct timespec* limit = nullptr;
    if (deadline_ms >= 0) {
      std::int64_t left = deadline_ms - now_ms();
      if (left < 0) {
        left = 0;
      }
      timeout.tv_sec = static_cast<time_t>(left / 1000);
      timeout.tv_nsec = static_cast<long>(left % 1000) * 1000000L;
      limit = &timeout;
    }
    struct pollfd wanted = {fd, events, 0};
    return system_calls.ppoll(&wanted, 1, limit, &during_wait);
  });
  if (got != woken_by_flag) {
    // A failed poll: let the read or write that follows report the failure.
    why = got == 0 ? Wake::timeout : Wake::key;
  }
  if (!held) {
    system_calls.sigprocmask(SIG_SETMASK, &during_wait, nullptr);
  }
  return why;
}

// The standard streams only: whether fd 0 is a regular file, asked once.
bool input_is_regular_file() noexcept {
  if (terminal.is_terminal) {
    return false;
  }
  if (terminal.source == TerminalState::Source::unknown) {
    struct stat status {};
    terminal.source = system_calls.fstat(terminal.in, &status) == 0 && S_ISREG(status.st_mode)
                          ? TerminalState::Source::regular_file
                          : TerminalState::Source::other;
  }
  return terminal.source == TerminalState::Source::regular_file;
}

void compact_kept() noexcept {
  if (terminal.kept_start > 0) {
    std::memmove(terminal.kept, terminal.kept + terminal.kept_start, terminal.kept_count);
    terminal.kept_start = 0;
  }
}

// Appends one byte of what the console has to offer to the kept bytes; false when the input
// has ended (end of fd 0) or the terminal has hung up (0 or EIO on it).
bool read_more() noexcept {
  if (terminal.input_ended) {
    return false;
  }
  compact_kept();
  if (terminal.kept_count == kept_capacity) {
    return true;  // full: the caller takes bytes first
  }
  // A regular file keeps what is not used for the next reader through its offset: a block.
  const std::size_t wanted =
      terminal.source == TerminalState::Source::regular_file ? kept_capacity - terminal.kept_count : 1;
  const ssize_t got = retry_interrupted(
      [wanted] { return system_calls.read(terminal.in, terminal.kept + terminal.kept_count, wanted); });
  if (got > 0) {
    terminal.kept_count += static_cast<std::size_t>(got);
    return true;
  }
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    return true;
  }
  terminal.input_ended = true;
  terminal.hung_up = terminal.is_terminal;
  return false;
}

enum class Match : std::uint8_t { none, partial, full };

// Whether bytes[0..count) begin with a cursor answer ESC [ digits ; digits R: its length and
// position when whole, partial when the bytes so far can still become one.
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
  std::uint32_t numbers[2] = {0, 0};
  int index = 0;
  int digits = 0;
  for (std::size_t i = 2; i < count; ++i) {
    const std::uint8_t b = bytes[i];
    if (b >= '0' && b <= '9') {
      if (numbers[index] < 100000) {
        numbers[index] = numbers[index] * 10 + (b - '0');
      }
      ++digits;
    } else if (b == ';' && index == 0 && digits > 0) {
      index = 1;
      digits = 0;
    } else if (b == 'R' && index == 1 && digits > 0) {
      answer.known = true;
      answer.row = static_cast<std::uint16_t>(numbers[0] > 0 ? numbers[0] - 1 : 0);
      answer.column = static_cast<std::uint16_t>(numbers[1] > 0 ? numbers[1] - 1 : 0);
      length = i + 1;
      return Match::full;
    } else {
      return Match::none;
    }
  }
  return Match::partial;
}

void remove_kept(std::size_t at, std::size_t length) noexcept {
  std::uint8_t* base = terminal.kept + terminal.kept_start;
  std::memmove(base + at, base + at + length, terminal.kept_count - at - length);
  terminal.kept_count -= length;
  // The bytes taken out were read after raw mode began, so the cooked ones are all before.
}

// Takes every whole cursor answer out of the kept bytes, up to the number outstanding; the
// position of the last one taken, if any.
CursorAnswer take_answers() noexcept {
  CursorAnswer last{false, 0, 0};
  for (std::size_t at = 0; at < terminal.kept_count && terminal.answers_outstanding > 0;) {
    std::size_t length = 0;
    CursorAnswer answer{};
    if (match_answer(terminal.kept + terminal.kept_start + at, terminal.kept_count - at, length, answer) ==
        Match::full) {
      remove_kept(at, length);
      --terminal.answers_outstanding;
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
  if (terminal.answers_outstanding < 255) {
    ++terminal.answers_outstanding;
  }
  terminal.last_query_ms = now_ms();
}

// The one handler of the waking signals: its row's flag, after what a reason needs besides.
void on_waking_signal(int signal) {
  if (ignored_at_start(signal)) {
    return;
  }
  const int saved_errno = errno;
  const std::size_t row = row_of_signal(signal);
  if (row < waking_signal_count) {
    if (waking_signals[row].reason == Wake::break_key && break_callback != nullptr) {
      break_callback();
    }
    if (waking_signals[row].reason == Wake::resumed) {
      resume_raw_mode();  // a shell may have changed the terminal while the program was stopped
    }
    terminal.wake_seen[row] = 1;
  }
  errno = saved_errno;
}

// Ignored at start (nohup, a background job of a script): it stays ignored.
void install(int signal, void (*handler)(int)) noexcept {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  take_over_signal(signal, action);
}

void on_suspend(int) {
  if (ignored_at_start(SIGTSTP)) {
    return;
  }
  const int saved_errno = errno;
  put_back_settings();
  // Stop the ordinary way, so that the shell sees a job stopped by SIGTSTP.
  act_by_default(SIGTSTP);
  // Continued, or never stopped: in an orphaned process group the stop is discarded and no
  // SIGCONT follows, so raw mode is set here as well.
  resume_raw_mode();
  struct sigaction action {};
  action.sa_handler = on_suspend;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  system_calls.sigaction(SIGTSTP, &action, nullptr);
  errno = saved_errno;
}

// The byte as the terminal's own input processing would have made it, had the program not
// read it in raw mode: Enter's CR becomes LF again under ICRNL. -1: the terminal drops it.
int as_cooked(std::uint8_t byte) noexcept {
  const tcflag_t flags = terminal.saved.c_iflag;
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

}  // namespace

ConsoleSetup open_console() noexcept {
  ConsoleSetup setup{};
  const int fd =
      retry_interrupted([] { return system_calls.open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC, 0); });
  if (fd < 0 || system_calls.tcgetattr(fd, &terminal.saved) < 0) {
    if (fd >= 0) {
      system_calls.close(fd);
    }
    return setup;
  }
  terminal.in = fd;
  terminal.out = fd;
  terminal.is_terminal = true;
  // The one environment variable read: a terminal that understands no escape sequence.
  const char* type = std::getenv("TERM");
  terminal.dumb = type != nullptr && std::strcmp(type, "dumb") == 0;
  setup.is_terminal = true;
  setup.dumb = terminal.dumb;
  terminal.raw = make_raw(terminal.saved);
  // Before the settings change: from here on every ending signal puts them back.
  install_ending_signal_handlers();
  terminal.settings_saved = 1;
  // Not held off here: started in the background, the program stops until it is brought to
  // the foreground, as every program that sets the terminal does.
  terminal.raw_active = 1;
  set_settings(terminal.raw);

  int queued = 0;
  if (system_calls.queued_input(fd, &queued) == 0 && queued > 0) {
    terminal.cooked_remaining = static_cast<std::size_t>(queued);
  }
  setup.window = console_window_size();
  setup.cursor = ask_cursor_position();
  setup.erase_char = terminal.saved.c_cc[VERASE];
  setup.kill_char = terminal.saved.c_cc[VKILL];
  return setup;
}

WindowSize console_window_size() noexcept {
  struct winsize size {};
  if (!terminal.is_terminal || system_calls.window_size(terminal.in, &size) != 0) {
    return {0, 0};
  }
  return {size.ws_row, size.ws_col};
}

CursorAnswer ask_cursor_position() noexcept {
  if (!terminal.is_terminal || terminal.dumb || !terminal.raw_active || !in_foreground()) {
    return {false, 0, 0};
  }
  send_query();
  const std::int64_t deadline = now_ms() + cursor_answer_deadline_ms;
  for (;;) {
    // Answers come in the order of their queries: the one that leaves none outstanding is the
    // answer to this query; an earlier late one is only dropped.
    const CursorAnswer answer = take_answers();
    if (answer.known && terminal.answers_outstanding == 0) {
      return answer;
    }
    if (terminal.kept_count == kept_capacity) {
      return {false, 0, 0};  // a screenful of typed-ahead keys and no answer among them
    }
    // A break during the wait ends it; its flag stays for the first key read.
    if (wait_ready(terminal.in, POLLIN, deadline, wake_on_break) != Wake::key || !read_more()) {
      return {false, 0, 0};
    }
  }
}

void console_send(const std::uint8_t* bytes, std::size_t count) noexcept {
  const auto to_terminal = [](const void* from, std::size_t left) {
    return system_calls.write(terminal.out, from, left);
  };
  // A standard output left non-blocking by someone else: wait until it takes more.
  const auto wait_until_writable = [] {
    wait_ready(terminal.out, POLLOUT, -1, wake_on_nothing);
    return true;
  };
  write_whole(to_terminal, bytes, count, wait_until_writable);  // a console write never fails
}

InputEvent console_receive(int timeout_ms) noexcept {
  const std::int64_t deadline = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
  for (;;) {
    if (terminal.kept_count > 0) {
      const std::uint8_t* front = terminal.kept + terminal.kept_start;
      if (terminal.answers_outstanding > 0 && front[0] == 0x1B && !terminal.front_is_key) {
        std::size_t length = 0;
        CursorAnswer answer{};
        const Match match = match_answer(front, terminal.kept_count, length, answer);
        if (match == Match::full) {
          remove_kept(0, length);
          --terminal.answers_outstanding;
          continue;
        }
        if (match == Match::partial) {
          // Perhaps the start of a late answer: wait for the rest of it, not for a key's 50 ms.
          const Wake ready = wait_ready(terminal.in, POLLIN, now_ms() + answer_byte_gap_ms, wake_on_break);
          if (ready == Wake::key && read_more()) {
            continue;
          }
          if (ready == Wake::break_key) {
            take_wake(Wake::break_key);
            return {Wake::break_key, 0, false};
          }
        }
        terminal.front_is_key = true;
      }
      const std::uint8_t byte = front[0];
      ++terminal.kept_start;
      --terminal.kept_count;
      terminal.front_is_key = false;
      bool lf_is_enter = !terminal.is_terminal;
      if (terminal.cooked_remaining > 0) {
        --terminal.cooked_remaining;
        lf_is_enter = true;
      }
      return {Wake::key, byte, lf_is_enter};
    }
    if (terminal.input_ended) {
      return {terminal.hung_up ? Wake::hangup : Wake::ended, 0, false};
    }
    if (input_is_regular_file()) {
      // A regular file never makes a read wait; a break is taken here as at a wait.
      if (take_wake(Wake::break_key)) {
        return {Wake::break_key, 0, false};
      }
      read_more();
      continue;
    }
    const Wake why = wait_ready(terminal.in, POLLIN, deadline, wake_on_break | wake_on_changes);
    if (why == Wake::key) {
      read_more();
      continue;
    }
    take_wake(why);  // each signal reported once; a timeout has no flag
    return {why, 0, false};
  }
}

void hold_waking_signals() noexcept {
  if (terminal.waking_held || input_is_regular_file()) {
    return;
  }
  const sigset_t waking = waking_signal_set();
  system_calls.sigprocmask(SIG_BLOCK, &waking, &terminal.before_hold);
  terminal.waking_held = true;
}

void release_waking_signals() noexcept {
  if (terminal.waking_held) {
    terminal.waking_held = false;
    system_calls.sigprocmask(SIG_SETMASK, &terminal.before_hold, nullptr);
  }
}

void give_back_read_ahead() noexcept {
  if (terminal.source != TerminalState::Source::regular_file || terminal.kept_count == 0) {
    return;
  }
  if (system_calls.lseek(terminal.in, -static_cast<off_t>(terminal.kept_count), SEEK_CUR) >= 0) {
    terminal.kept_start = 0;
    terminal.kept_count = 0;
  }
}

void discard_typed_ahead() noexcept {
  if (!terminal.is_terminal) {
    return;
  }
  terminal.kept_count = 0;
  terminal.kept_start = 0;
  terminal.cooked_remaining = 0;
  terminal.front_is_key = false;
  terminal.keys_discarded = true;
  system_calls.tcflush(terminal.in, TCIFLUSH);
}

bool wait_descriptor(int fd, short events) noexcept {
  if (wait_ready(fd, events, -1, wake_on_break) == Wake::break_key) {
    take_wake(Wake::break_key);
    return false;
  }
  return true;
}

void wait_for_transfer(int fd, short events) noexcept {
  if (transfer_break_ending == nullptr) {
    return;
  }
  struct stat status {};
  if (system_calls.fstat(fd, &status) != 0 || S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) {
    return;
  }
  while (!wait_descriptor(fd, events)) {
    transfer_break_ending();
  }
}

void hand_transfer_break_ending(void (*break_ending)() noexcept) noexcept {
  transfer_break_ending = break_ending;
}

void install_break_signal(void (*on_break)() noexcept) noexcept {
  break_callback = on_break;
  for (const WakingSignal& waking : waking_signals) {
    if (!waking.with_terminal) {
      install(waking.signal, on_waking_signal);
    }
  }
}

void install_job_control_signals() noexcept {
  if (terminal.is_terminal) {
    install(SIGTSTP, on_suspend);
    for (const WakingSignal& waking : waking_signals) {
      if (waking.with_terminal) {
        install(waking.signal, on_waking_signal);
      }
    }
  }
}

void settle_console_input() noexcept {
  if (!terminal.is_terminal) {
    give_back_read_ahead();  // a regular file on fd 0: the next reader starts after the last used
    return;
  }
  if (terminal.settled || !terminal.raw_active) {
    return;
  }
  terminal.settled = true;
  // The answer first, so that it never reaches the shell; then everything still queued, so
  // that the bytes handed back keep their order (TIOCSTI adds at the end of the queue).
  const std::int64_t last = terminal.last_query_ms + cursor_answer_last_ms;
  for (;;) {
    take_answers();
    const std::int64_t deadline = terminal.answers_outstanding > 0 && !terminal.final_wait_made ? last : 0;
    if (terminal.kept_count == kept_capacity ||
        wait_ready(terminal.in, POLLIN, deadline, wake_on_nothing) != Wake::key || !read_more()) {
      break;
    }
  }
  take_answers();
  if (terminal.keys_discarded) {
    system_calls.tcflush(terminal.in, TCIFLUSH);
    return;
  }
  const std::uint8_t* bytes = terminal.kept + terminal.kept_start;
  for (std::size_t i = 0; i < terminal.kept_count; ++i) {
    const int byte = i < terminal.cooked_remaining ? bytes[i] : as_cooked(bytes[i]);
    if (byte < 0) {
      continue;
    }
    const char c = static_cast<char>(byte);
    // Refused (kernels that turn TIOCSTI off): the rest is lost, as the manual page says.
    if (system_calls.push_input(terminal.in, &c) < 0) {
      break;
    }
  }
  terminal.kept_count = 0;
}

Wake wait_for_late_answers() noexcept {
  if (!terminal.is_terminal || !terminal.raw_active || terminal.final_wait_made) {
    return Wake::timeout;
  }
  terminal.final_wait_made = true;
  const std::int64_t last = terminal.last_query_ms + cursor_answer_last_ms;
  for (;;) {
    take_answers();
    if (terminal.answers_outstanding == 0 || terminal.kept_count == kept_capacity) {
      return Wake::timeout;
    }
    const Wake why = wait_ready(terminal.in, POLLIN, last, wake_on_break);
    if (why == Wake::break_key) {
      take_wake(Wake::break_key);
      return Wake::break_key;
    }
    if (why != Wake::key) {
      return Wake::timeout;
    }
    if (!read_more()) {
      return Wake::ended;
    }
  }
}

void restore_terminal() noexcept {
  terminal.restored_for_good = 1;
  put_back_settings();
}

void reset_console_host() noexcept {
  release_waking_signals();
  if (terminal.is_terminal) {
    system_calls.close(terminal.in);
  }
  terminal = TerminalState{};
  transfer_break_ending = nullptr;
}

}  // namespace host
