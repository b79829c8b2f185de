// SPDX-License-Identifier: MIT
// The output side of the console device.
#include "console/console.h"

namespace console {
namespace {

void show(const std::uint8_t* bytes, std::size_t count) noexcept {
  console_device.show(console_device.context, console_state.window, console_state.text_attribute, bytes,
                      count, nullptr);
}

}  // namespace

std::uint16_t console_write(TextFile& file) noexcept {
  const std::uint16_t count = file.buffer_pos;
  file.buffer_pos = 0;
  if (count > 0) {
    show(file.buffer, count);
  }
  // Only the standard streams can fail: their output is the run's result, and a script must
  // learn that it was lost. The screen of a terminal takes everything.
  const std::uint16_t error =
      console_device.take_show_error != nullptr ? console_device.take_show_error(console_device.context) : 0;
  check_break();
  return error;
}

void console_put_char(std::uint8_t byte) noexcept { show(&byte, 1); }

void console_line_end() noexcept {
  console_put_char(13);
  console_put_char(10);
}

}  // namespace console
