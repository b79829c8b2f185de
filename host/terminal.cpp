#include "host/terminal.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace host {
namespace {

constexpr int cursor_answer_deadline_ms = 200;

int console_in = 0;   // /dev/tty, or fd 0 for the standard streams
int console_out = 1;  // /dev/tty, or fd 1
bool is_terminal = false;

struct termios saved_settings;
struct termios raw_settings;
// Set once saved_settings holds the settings from before the run; read by signal handlers.
volatile sig_atomic_t settings_saved = 0;
// Raw mode is (or is being) set: only then is there anything to put back. Settings that a
// shell has in place meanwhile (after a stop) are never overwritten.
volatile sig_atomic_t raw_active = 0;
// Set by restore_terminal: from then on nothing puts raw mode back.
volatile sig_atomic_t restored_for_good = 0;

// The self-pipe of the break: the SIGINT handler writes a byte, a waiting receive polls it.
int wake_read = -1;
int wake_write = -1;
void (*break_callback)() noexcept = nullptr;

// Input read ahead of its use: the bytes that came before the cursor report. Otherwise input
// is read one byte at a time, so that keys typed after the last one the program takes stay
// queued for whatever reads the terminal (or the standard input) next.
std::uint8_t kept[256];
std::size_t kept_start = 0;
std::size_t kept_count = 0;
// Bytes that were queued before raw mode began: the terminal had turned CR into LF in them.
std::size_t cooked_remaining = 0;
bool input_ended = false;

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
  while (tcsetattr(console_in, TCSANOW, &settings) < 0 && errno == EINTR) {
  }
}

// Async-signal-safe. SIGTTOU held off, so that an ending in the background neither stops the
// process nor fails.
void put_back_settings() noexcept {
  if (!settings_saved || !raw_active) {
    return;
  }
  sigset_t ttou;
  sigset_t before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &before);
  set_settings(saved_settings);
  raw_active = 0;
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Raw mode again after a stop, in the foreground only: a job continued in the background
// leaves the shell's settings alone and gets raw mode when it is brought back (SIGTTIN stops
// it at its next read, and the SIGCONT of `fg` arrives here again).
void resume_raw_mode() noexcept {
  if (settings_saved && !restored_for_good && tcgetpgrp(console_in) == getpgrp()) {
    raw_active = 1;
    set_settings(raw_settings);
  }
}

std::int64_t now_ms() noexcept {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

enum class WaitResult { readable, timeout, break_wake };

// Waits for input on the console or for the break's wake byte, until deadline_ms (< 0: no
// limit). The wake byte stays in the pipe unless `take_wake`.
WaitResult wait_input(std::int64_t deadline_ms, bool take_wake) noexcept {
  for (;;) {
    struct pollfd fds[2] = {{console_in, POLLIN, 0}, {wake_read, POLLIN, 0}};
    int timeout = -1;
    if (deadline_ms >= 0) {
      const std::int64_t left = deadline_ms - now_ms();
      timeout = left > 0 ? static_cast<int>(left) : 0;
    }
    const int ready = poll(fds, wake_read >= 0 ? 2 : 1, timeout);
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      return WaitResult::readable;  // let the read report the failure
    }
    if (ready == 0) {
      return WaitResult::timeout;
    }
    if (wake_read >= 0 && (fds[1].revents & POLLIN) != 0) {
      if (take_wake) {
        std::uint8_t drain[16];
        while (read(wake_read, drain, sizeof drain) > 0) {
        }
      }
      return WaitResult::break_wake;
    }
    return WaitResult::readable;
  }
}

// Appends what the console has to offer to the kept bytes; false when the input has ended.
bool read_more() noexcept {
  if (kept_count == 0) {
    kept_start = 0;
  }
  const std::size_t end = kept_start + kept_count;
  if (end == sizeof kept) {
    return true;  // full: the caller takes bytes first
  }
  for (;;) {
    const ssize_t got = read(console_in, kept + end, 1);
    if (got > 0) {
      kept_count += static_cast<std::size_t>(got);
      return true;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
      return true;
    }
    // 0 at the end of fd 0; EIO when the terminal has hung up.
    input_ended = true;
    return false;
  }
}

// Finds ESC [ digits ; digits R among the kept bytes, takes it out and gives its position.
bool take_cursor_answer(std::uint16_t& row, std::uint16_t& column) noexcept {
  const std::uint8_t* bytes = kept + kept_start;
  for (std::size_t start = 0; start + 1 < kept_count; ++start) {
    if (bytes[start] != 0x1B || bytes[start + 1] != '[') {
      continue;
    }
    std::uint32_t numbers[2] = {0, 0};
    int index = 0;
    int digits = 0;
    for (std::size_t i = start + 2; i < kept_count; ++i) {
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
        row = static_cast<std::uint16_t>(numbers[0] > 0 ? numbers[0] - 1 : 0);
        column = static_cast<std::uint16_t>(numbers[1] > 0 ? numbers[1] - 1 : 0);
        const std::size_t length = i + 1 - start;
        for (std::size_t j = start; j + length < kept_count; ++j) {
          kept[kept_start + j] = kept[kept_start + j + length];
        }
        kept_count -= length;
        return true;
      } else {
        break;
      }
    }
  }
  return false;
}

bool ask_cursor_position(std::uint16_t& row, std::uint16_t& column) noexcept {
  static constexpr std::uint8_t query[] = {0x1B, '[', '6', 'n'};
  console_send(query, sizeof query);
  const std::int64_t deadline = now_ms() + cursor_answer_deadline_ms;
  for (;;) {
    if (take_cursor_answer(row, column)) {
      return true;
    }
    if (kept_start + kept_count == sizeof kept && kept_start == 0) {
      return false;  // a screenful of typed-ahead keys and no answer among them
    }
    if (kept_count > 0 && kept_start > 0) {
      for (std::size_t i = 0; i < kept_count; ++i) {
        kept[i] = kept[kept_start + i];
      }
      kept_start = 0;
    }
    // A break during the wait ends it; its wake byte stays for the first key read.
    if (wait_input(deadline, false) != WaitResult::readable || !read_more()) {
      return false;
    }
  }
}

void on_interrupt(int) {
  const int saved_errno = errno;
  if (break_callback != nullptr) {
    break_callback();
  }
  if (wake_write >= 0) {
    const std::uint8_t wake = 1;
    [[maybe_unused]] const ssize_t ignored = write(wake_write, &wake, 1);
  }
  errno = saved_errno;
}

void on_continue(int) {
  const int saved_errno = errno;
  // A shell may have changed the terminal while the program was stopped.
  resume_raw_mode();
  errno = saved_errno;
}

void on_suspend(int) {
  const int saved_errno = errno;
  put_back_settings();
  // Stop the ordinary way, so that the shell sees a job stopped by SIGTSTP.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTSTP, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(SIGTSTP);
  // Continued, or never stopped: in an orphaned process group the stop is discarded and no
  // SIGCONT follows, so raw mode is set here as well.
  resume_raw_mode();
  action.sa_handler = on_suspend;
  action.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &action, nullptr);
  errno = saved_errno;
}

void install(int signal, void (*handler)(int)) noexcept {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

}  // namespace

ConsoleSetup open_console() noexcept {
  ConsoleSetup setup{};
  int fd;
  do {
    fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 || tcgetattr(fd, &saved_settings) < 0) {
    if (fd >= 0) {
      close(fd);
    }
    return setup;
  }
  console_in = fd;
  console_out = fd;
  is_terminal = true;
  setup.is_terminal = true;
  raw_settings = make_raw(saved_settings);
  settings_saved = 1;
  // Not held off here: started in the background, the program stops until it is brought to
  // the foreground, as every program that sets the terminal does.
  raw_active = 1;
  set_settings(raw_settings);

  int queued = 0;
  if (ioctl(fd, FIONREAD, &queued) == 0 && queued > 0) {
    cooked_remaining = static_cast<std::size_t>(queued);
  }
  struct winsize size {};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0) {
    setup.rows = size.ws_row;
    setup.columns = size.ws_col;
  }
  setup.cursor_known = ask_cursor_position(setup.cursor_row, setup.cursor_column);
  setup.erase_char = saved_settings.c_cc[VERASE];
  setup.kill_char = saved_settings.c_cc[VKILL];
  return setup;
}

void console_send(const std::uint8_t* bytes, std::size_t count) noexcept {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put = write(console_out, bytes + done, count - done);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A standard output left non-blocking by someone else: wait until it takes more.
      struct pollfd out = {console_out, POLLOUT, 0};
      if (poll(&out, 1, -1) >= 0 || errno == EINTR) {
        continue;
      }
    }
    if (put <= 0) {
      return;
    }
    done += static_cast<std::size_t>(put);
  }
}

InputEvent console_receive(int timeout_ms) noexcept {
  const std::int64_t deadline = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
  while (kept_count == 0) {
    if (input_ended) {
      return {InputStatus::ended, 0, false};
    }
    switch (wait_input(deadline, true)) {
      case WaitResult::timeout:
        return {InputStatus::timeout, 0, false};
      case WaitResult::break_wake:
        return {InputStatus::break_wake, 0, false};
      case WaitResult::readable:
        read_more();
        break;
    }
  }
  const std::uint8_t byte = kept[kept_start];
  ++kept_start;
  --kept_count;
  bool lf_is_enter = !is_terminal;
  if (cooked_remaining > 0) {
    --cooked_remaining;
    lf_is_enter = true;
  }
  return {InputStatus::byte, byte, lf_is_enter};
}

void discard_typed_ahead() noexcept {
  if (!is_terminal) {
    return;
  }
  kept_count = 0;
  kept_start = 0;
  cooked_remaining = 0;
  tcflush(console_in, TCIFLUSH);
}

void install_break_signal(void (*on_break)() noexcept) noexcept {
  break_callback = on_break;
  int fds[2];
  if (wake_read < 0 && pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_read = fds[0];
    wake_write = fds[1];
  }
  struct sigaction current {};
  sigaction(SIGINT, nullptr, &current);
  // Started with the interrupt ignored (a background job of a script): it stays ignored.
  if (current.sa_handler != SIG_IGN) {
    install(SIGINT, on_interrupt);
  }
}

void install_job_control_signals() noexcept {
  if (is_terminal) {
    install(SIGTSTP, on_suspend);
    install(SIGCONT, on_continue);
  }
}

void restore_terminal() noexcept {
  restored_for_good = 1;
  put_back_settings();
}

}  // namespace host
