// SPDX-License-Identifier: MIT
#include "tests/console/memory_console.h"

namespace console_test {
namespace {

// Puts a scripted keyboard and an in-memory screen behind the global console_device. The
// constructor resets the screen and the shared console state, installs the callbacks with this as
// their context, then binds and opens both standard streams. The callbacks cast the context back,
// so the object must stay at its address until its destructor installs the silent device.
void memory_show(void* context, const console::Window& window, std::uint8_t attribute,
                 const std::uint8_t* bytes, std::size_t count, console::EchoWraps* echo_wraps) noexcept {
  auto& c = *static_cast<MemoryConsole*>(context);
  c.batches.emplace_back(reinterpret_cast<const char*>(bytes), count);
  for (std::size_t i = 0; i < count; ++i) {
    console::memory_screen_show(*c.screen, window, bytes[i], attribute, echo_wraps);
  }
}

console::KeyEvent memory_next_key(void* context) noexcept {
  auto& c = *static_cast<MemoryConsole*>(context);
  if (c.next_key < c.keys.size()) {
    return c.keys[c.next_key++];
  }
  // next_key stays at the end of the list, so further calls report the end again.
  return {console::KeyKind::ended, 0};
}

void memory_discard(void* context) noexcept { ++static_cast<MemoryConsole*>(context)->discards; }

}  // namespace

MemoryConsole::MemoryConsole(int rows, int columns, console::Cursor cursor) {
  using namespace console;
  reset_memory_screen(*screen, rows, columns, cursor, 0x07);
  console_device = {this, memory_show, memory_next_key, memory_discard};
  // The corners are inclusive: 3 rows of 20 columns give {0, 0, 19, 2}.
  console_state.window = {0, 0, static_cast<std::uint8_t>(screen->columns - 1),
                          static_cast<std::uint8_t>(screen->rows - 1)};
  console_state.text_attribute = 0x07;
  console_state.break_check_enabled = true;
  console_state.end_of_file_key_enabled = false;
  console_state.break_pending.store(false);
  // Drops an error code that an earlier test may have left pending.
  runtime::take_io_error();
  standard_input = {};
  standard_output = {};
  bind_console(standard_input);
  open_for_input(standard_input);
  bind_console(standard_output);
  open_for_output(standard_output);
}

MemoryConsole::~MemoryConsole() { console::console_device = console::silent_device(); }

void MemoryConsole::type(std::string_view codes) {
  for (const char c : codes) {
    keys.push_back({console::KeyKind::key, static_cast<std::uint8_t>(c)});
  }
}

std::string MemoryConsole::row(int r) const {
  std::string text;
  for (int c = 0; c < screen->columns; ++c) {
    text += static_cast<char>(screen->cells[r][c].byte);
  }
  // In a blank row nothing is found, and npos + 1 wraps to 0, so the whole text is erased.
  return text.erase(text.find_last_not_of(' ') + 1);
}

}  // namespace console_test
