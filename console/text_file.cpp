// SPDX-License-Identifier: MIT
// Text files: binding to the console, opening and closing, and the write steps.
#include <cstring>

#include "console/console.h"
#include "runtime/runtime.h"

namespace console {
namespace {

// Output collects in a TextFile's buffer and leaves it through function pointers held in the file,
// so the write steps need not know the device. bind_console marks the file closed and sets
// open_op; opening stores the mode and runs open_op, and console_open then picks the transfer,
// flush and close operations for that direction. The write steps check for a pending error and the
// mode, then copy through append. Operations return 0 or an error code, which is recorded with the
// runtime instead of returned to the caller.
void take_result(std::uint16_t result) noexcept {
  if (result != 0) {
    runtime::record_io_error(result);
  }
}

std::uint16_t do_nothing(TextFile&) noexcept { return 0; }

bool is_open(const TextFile& file) noexcept {
  return file.mode == runtime::marker_input || file.mode == runtime::marker_output;
}

// The checks every write step starts with; false when nothing may be appended.
bool may_append(TextFile& file) noexcept {
  if (runtime::pending_io_code() != 0) {
    return false;
  }
  if (file.mode != runtime::marker_output) {
    runtime::record_io_error(runtime::error_not_open_for_output);
    return false;
  }
  return true;
}

// Fills the buffer and hands every full buffer to transfer_op at once.
void append(TextFile& file, const std::uint8_t* bytes, std::uint16_t count, bool blanks) noexcept {
  // Adding 20 bytes with room for 8 copies 8, transfers, then copies the other 12. The second pass
  // relies on transfer_op having moved buffer_pos back, since the loop does not reset it.
  while (count > 0) {
    if (file.buffer_pos >= file.buffer_size) {
      return;  // a transfer that could not empty the buffer: nothing more fits
    }
    std::uint16_t room = static_cast<std::uint16_t>(file.buffer_size - file.buffer_pos);
    const std::uint16_t take = count < room ? count : room;
    if (blanks) {
      std::memset(file.buffer + file.buffer_pos, ' ', take);
    } else {
      std::memcpy(file.buffer + file.buffer_pos, bytes, take);
      bytes += take;
    }
    file.buffer_pos = static_cast<std::uint16_t>(file.buffer_pos + take);
    count = static_cast<std::uint16_t>(count - take);
    if (file.buffer_pos >= file.buffer_size) {
      take_result(file.transfer_op(file));
    }
  }
}

void open_with_mode(TextFile& file, std::uint16_t mode) noexcept {
  // Opening an open file closes it first, which hands over its buffered output and leaves the mode
  // that the next check demands.
  if (is_open(file)) {
    close_text_file(file);
  }
  if (file.mode != runtime::marker_closed) {
    runtime::record_io_error(runtime::error_not_assigned);
    return;
  }
  // The mode must be set before open_op runs, because console_open reads it to choose the
  // operations. A failed open puts it back to closed, so the file can be opened again without a
  // new binding.
  file.mode = mode;
  file.buffer_pos = 0;
  file.buffer_end = 0;
  const std::uint16_t result = file.open_op(file);
  if (result != 0) {
    runtime::record_io_error(result);
    file.mode = runtime::marker_closed;
  }
}

}  // namespace

void bind_console(TextFile& file) noexcept {
  file.mode = runtime::marker_closed;
  file.buffer_size = console_buffer_size;
  file.buffer = file.own_buffer;
  file.open_op = console_open;
  file.name[0] = '\0';
}

std::uint16_t console_open(TextFile& file) noexcept {
  if (file.mode == runtime::marker_input) {
    file.transfer_op = console_read_line;
    file.flush_op = do_nothing;
  } else {
    file.mode = runtime::marker_output;
    file.transfer_op = console_write;
    file.flush_op = console_write;
  }
  file.close_op = do_nothing;
  return 0;
}

void open_for_input(TextFile& file) noexcept { open_with_mode(file, runtime::marker_input); }

void open_for_output(TextFile& file) noexcept { open_with_mode(file, runtime::marker_output); }

void close_text_file(TextFile& file) noexcept {
  if (!is_open(file)) {
    runtime::record_io_error(runtime::error_not_open);
    return;
  }
  // Buffered output goes out before close_op runs. A failure is recorded but does not stop the
  // close, and the file ends up closed either way.
  if (file.mode == runtime::marker_output) {
    take_result(file.transfer_op(file));
  }
  take_result(file.close_op(file));
  file.mode = runtime::marker_closed;
}

void write_blanks(TextFile& file, std::uint16_t count) noexcept {
  if (may_append(file)) {
    append(file, nullptr, count, true);
  }
}

void write_bytes(TextFile& file, const std::uint8_t* bytes, std::uint16_t count) noexcept {
  if (may_append(file)) {
    append(file, bytes, count, false);
  }
}

void write_string(TextFile& file, std::string_view text, std::int16_t width) noexcept {
  // A string holds at most 255 bytes (a one-byte length).
  const auto length = static_cast<std::uint16_t>(text.size() < 255 ? text.size() : 255);
  // The width is a minimum: "abc" with width 8 gets 5 blanks first, while a longer text is not cut
  // to it and a zero or negative width adds nothing.
  if (width > static_cast<std::int16_t>(length)) {
    write_blanks(file, static_cast<std::uint16_t>(width - length));
  }
  if (length > 0) {
    write_bytes(file, reinterpret_cast<const std::uint8_t*>(text.data()), length);
  }
}

void write_char(TextFile& file, std::uint8_t ch, std::int16_t width) noexcept {
  if (width > 1) {
    write_blanks(file, static_cast<std::uint16_t>(width - 1));
  }
  write_bytes(file, &ch, 1);
}

void write_real(TextFile& file, real48::Real48 x, std::int16_t width, std::int16_t decimals) noexcept {
  const real48::RealText text = real48::format_real(x, real48::real_form(width, decimals));
  if (width > static_cast<std::int16_t>(text.length)) {
    write_blanks(file, static_cast<std::uint16_t>(width - text.length));
  }
  write_bytes(file, reinterpret_cast<const std::uint8_t*>(text.chars), text.length);
}

void write_line_end(TextFile& file) noexcept {
  static constexpr std::uint8_t line_end[] = {13, 10};
  if (!may_append(file)) {
    return;
  }
  // The pair may be split: with one byte of room, 13 fills the buffer and is transferred, and 10
  // goes in after it. The flush below then sends what is left.
  append(file, line_end, 2, false);
  if (file.flush_op != nullptr) {
    take_result(file.flush_op(file));
  }
}

void end_write(TextFile& file) noexcept {
  // With an error pending, the flush is skipped and the buffered text stays where it is.
  if (file.flush_op != nullptr && runtime::pending_io_code() == 0) {
    take_result(file.flush_op(file));
  }
}

}  // namespace console
