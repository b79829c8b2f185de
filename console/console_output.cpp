// The output side of the console device.
#include "console/console.h"

namespace console {
namespace {

Window current_window() noexcept {
  return {console_state.window_left, console_state.window_top, console_state.window_right,
          console_state.window_bottom};
}

void show(const std::uint8_t* bytes, std::size_t count) noexcept {
  if (console_device.show != nullptr) {
    console_device.show(console_device.context, current_window(), console_state.text_attribute,
                        bytes, count);
  }
}

}  // namespace

std::uint16_t console_write(TextFile& file) noexcept {
  const std::uint16_t count = file.buffer_pos;
  file.buffer_pos = 0;
  if (count > 0) {
    show(file.buffer, count);
  }
  check_break();
  return 0;
}

void console_put_char(std::uint8_t byte) noexcept { show(&byte, 1); }

void console_line_end() noexcept {
  console_put_char(13);
  console_put_char(10);
}

}  // namespace console
