// SPDX-License-Identifier: MIT
// The console device with no terminal: the standard streams. Output goes to fd 1 unchanged but
// for line ends, which are LF alone as Linux text has them; a failed write is an I/O error
// the output leaves pending. Input is data: the bytes of fd 0, a line to each LF, with no
// editing key acting on them.
#include "console/console.h"
#include "console/device.h"
#include "host/standard_streams.h"
#include "host/terminal.h"

namespace console {
namespace {

struct StreamDevice {
  // The transcript stands at the start of a line: the end of the input then needs no line end
  // of its own before whatever follows (a run-time error report, say).
  bool at_line_start = true;
  // Output: a CR that ended the last batch, held until it is known whether LF follows.
  bool held_cr = false;
  // Input: a CR read, held until it is known whether it stands just before an LF.
  bool input_cr = false;
  bool line_open = false;  // input: bytes of a line handed over without its end yet
  bool input_ended = false;
  std::uint16_t show_error = 0;  // the first failed write since the last take
};

StreamDevice stream;

class OutputBatch {
 public:
  void put(std::uint8_t byte) noexcept {
    if (length_ == sizeof bytes_) {
      flush();
    }
    bytes_[length_++] = byte;
  }
  void flush() noexcept {
    if (length_ == 0) {
      return;
    }
    stream.at_line_start = bytes_[length_ - 1] == 10;
    const std::uint16_t error = host::send_standard_output(bytes_, length_);
    if (error != 0 && stream.show_error == 0) {
      stream.show_error = error;
    }
    length_ = 0;
  }

 private:
  std::uint8_t bytes_[256];
  std::size_t length_ = 0;
};

// Every CR LF goes out as LF; any other byte as it is.
void send(const std::uint8_t* bytes, std::size_t count) noexcept {
  OutputBatch batch;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t byte = bytes[i];
    if (stream.held_cr) {
      stream.held_cr = false;
      if (byte != 10) {
        batch.put(13);
      }
    }
    if (byte == 13) {
      stream.held_cr = true;
    } else {
      batch.put(byte);
    }
  }
  batch.flush();
}

// The bytes go out unchanged: the echo's wraps mean nothing to a stream.
void stream_show(void*, const Window&, std::uint8_t, const std::uint8_t* bytes, std::size_t count,
                 EchoWraps*) noexcept {
  send(bytes, count);
}

// Standard input is refilled through read_data; keys are never asked for.
KeyEvent stream_next_key(void*) noexcept { return {KeyKind::ended, 0}; }

void stream_discard_keys(void*) noexcept { host::discard_typed_ahead(); }

std::uint16_t take_error() noexcept {
  const std::uint16_t error = stream.show_error;
  stream.show_error = 0;
  return error;
}

std::uint16_t stream_take_show_error(void*) noexcept { return take_error(); }

DataRead stream_read_data(void*, std::uint8_t* buffer, std::uint16_t capacity) noexcept {
  std::uint16_t length = 0;
  std::uint16_t echoed = 0;
  const auto echo = [&] {
    send(buffer + echoed, length - echoed);
    echoed = length;
  };
  const auto end_line = [&] {
    buffer[length++] = 13;
    buffer[length++] = 10;
    stream.line_open = false;
    // What was read past the line stays for the next reader of a regular file.
    host::give_back_read_ahead();
  };
  // Two places always free before a byte is taken: enough for a held CR and the byte, or for
  // the line end. A piece without a line end leaves the line to go on in the next.
  host::hold_waking_signals();
  while (!stream.input_ended && capacity - length >= 2) {
    const KeyEvent input = key_event_of(host::console_receive(-1));
    if (input.kind == KeyKind::break_wake) {
      echo();  // the transcript shows what came before the break, as a screen would
      host::release_waking_signals();
      check_break();
      host::hold_waking_signals();
      continue;
    }
    if (input.kind == KeyKind::ended || input.kind == KeyKind::hangup) {
      // The end of the input ends an unfinished line; a CR just before it is dropped, as
      // before an LF.
      stream.input_ended = true;
      stream.input_cr = false;
      if (stream.line_open) {
        end_line();
      }
      break;
    }
    if (input.kind != KeyKind::key) {
      continue;  // a wake for a terminal's sake (a timeout, a resize, a continue): no byte
    }
    const std::uint8_t byte = input.code;
    if (stream.input_cr) {
      stream.input_cr = false;
      if (byte == 10) {
        end_line();
        break;
      }
      buffer[length++] = 13;  // a CR inside the line is a byte of it, a blank to a number
    }
    if (byte == 10) {
      end_line();
      break;
    }
    stream.line_open = true;
    if (byte == 13) {
      stream.input_cr = true;
    } else {
      buffer[length++] = byte;
    }
  }
  host::release_waking_signals();
  echo();
  if (length == 0 && stream.input_ended && !stream.at_line_start) {
    static constexpr std::uint8_t line_end[] = {10};
    send(line_end, 1);
  }
  return {length, take_error()};
}

}  // namespace

ConsoleDevice stream_device() noexcept {
  stream = {};
  ConsoleDevice device{nullptr, stream_show, stream_next_key, stream_discard_keys};
  device.read_data = stream_read_data;
  device.take_show_error = stream_take_show_error;
  return device;
}

}  // namespace console
