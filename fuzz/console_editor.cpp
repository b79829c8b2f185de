// SPDX-License-Identifier: MIT
// Arbitrary key bytes into the line editor over an in-memory screen. Checked after every key:
// the line stays within its 126 characters, recall never passes the limit, the echo fits,
// the screen's cursor stays in the window, the echo's record of wraps never outgrows the line,
// and an ended line is followed by CR LF inside the 128-byte buffer. On a screen that cannot
// scroll under the first line, the screen shows exactly that line (erasing back across a wrap
// included) with the cursor right after it. The sanitizers catch any access outside the buffer.
//
// Input: byte 0 picks the screen size and whether the bytes go through the terminal's key
// decoder first; byte 1 is the recall limit the line starts with (held to 128); the next 128
// bytes (as many as there are) are what the buffer held before; the rest are keys.
//
// The terminal moving under the editor: in the key stream, 255 followed by one byte is an
// event. Through the key decoder: a cursor answer that came late (ESC [ r ; c R) and was not
// recognised: it must give no key that edits or echoes. On the whole input path: a resize
// (the window and the screen change size), a continue after which the cursor stands
// elsewhere (the line is shown again there), or a plain key 255.
//
// A slow link, through the key decoder: 254 is a pause longer than the key timeout between
// two bytes, and 253 followed by one byte is a cursor, function or editing key (or a
// bracketed-paste marker) whose bytes arrive apart, with pauses after ESC [ or ESC O at every
// point the byte picks. A pause ends the wait only where the terminal device would end it
// (key_wait_ms); a split key must give no key that edits or echoes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include <string>

#include "console/console.h"
#include "console/device.h"
#include "console/key_decoder.h"
#include "console/line_editor.h"
#include "console/screen.h"
#include "runtime/runtime.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

struct Keys {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t next;
};

console::MemoryScreen* screen_in_use = nullptr;
Keys keys_in_use{};

void show(void*, const console::Window& window, std::uint8_t attribute, const std::uint8_t* bytes,
          std::size_t count, console::EchoWraps* echo_wraps) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    console::memory_screen_show(*screen_in_use, window, bytes[i], attribute, echo_wraps);
    check(screen_in_use->cursor.column <= window.right && screen_in_use->cursor.row <= window.bottom);
    check(echo_wraps == nullptr || echo_wraps->count <= 126);
  }
}

console::KeyEvent next_key(void*) noexcept {
  while (keys_in_use.next < keys_in_use.size) {
    const std::uint8_t key = keys_in_use.data[keys_in_use.next++];
    if (key != 255 || keys_in_use.next == keys_in_use.size) {
      return {console::KeyKind::key, key};
    }
    const std::uint8_t event = keys_in_use.data[keys_in_use.next++];
    switch (event & 3) {
      case 0: {
        // Resized: the window follows, the cursor is held inside it.
        const int rows = 1 + ((event >> 2) & 0x07);
        const int columns = 1 + (event >> 5) * 11;
        console::set_console_window(static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(columns));
        const console::Cursor cursor =
            console::cursor_within_window(screen_in_use->cursor.column, screen_in_use->cursor.row);
        console::reset_memory_screen(*screen_in_use, rows, columns, cursor, 7);
        check(console::console_state.window.right == columns - 1 &&
              console::console_state.window.bottom == rows - 1);
        break;
      }
      case 1: {
        // Continued, the cursor moved by the shell's lines: the line is shown again there.
        screen_in_use->cursor = console::cursor_within_window(event >> 2, event >> 5);
        return {console::KeyKind::redraw, 0};
      }
      case 2:
        break;  // continued where it was: nothing happens
      default:
        return {console::KeyKind::key, 255};
    }
  }
  return {console::KeyKind::ended, 0};
}

void discard(void*) noexcept {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t setup = data[0];
  const std::uint16_t recall_limit = data[1] > 128 ? 128 : data[1];
  data += 2;
  size -= 2;
  const std::size_t previous = size < 128 ? size : 128;

  static auto screen = std::make_unique<console::MemoryScreen>();
  const int rows = 1 + (setup & 0x07);
  const int columns = 1 + ((setup >> 3) & 0x0F) * 5;
  console::reset_memory_screen(*screen, rows, columns, {0, 0}, 7);
  screen_in_use = screen.get();
  const console::Window window{0, 0, static_cast<std::uint8_t>(columns - 1),
                               static_cast<std::uint8_t>(rows - 1)};

  if ((setup & 0x80) == 0) {
    // The pure editor, keys optionally decoded from terminal bytes.
    auto buffer = std::make_unique<std::uint8_t[]>(128);
    std::memcpy(buffer.get(), data, previous);
    console::LineEditor e = console::start_line(buffer.get(), 128, recall_limit, setup & 0x40);
    console::KeyDecoder decoder = console::make_key_decoder(127, 21);
    console::Echo echo;
    console::EchoWraps wraps;
    wraps.count = 0;
    // The first line starts at (0, 0); a screen of more cells than the longest line never
    // scrolls under it, so every cell it shows is known.
    bool first_line = rows * columns > 126;
    auto shows_the_line = [&] {
      for (int cell = 0; cell < rows * columns; ++cell) {
        const std::uint8_t shown = screen->cells[cell / columns][cell % columns].byte;
        check(shown == (cell < e.line_length ? buffer[cell] : 32));
      }
      check(screen->cursor.row == e.line_length / columns &&
            screen->cursor.column == e.line_length % columns);
    };
    // One key into the editor, its echo onto the screen, the invariants checked; false once
    // the input has ended.
    auto press = [&](std::uint8_t code) {
      const std::uint16_t before = e.line_length;
      const console::EditResult r = console::edit_line(e, code, echo);
      check(e.line_length <= e.limit && e.limit == 126);
      check(echo.count <= console::echo_capacity);
      check(e.line_length <= e.recall_limit || e.line_length == 0);
      if (code >= 32 && e.line_length == before + 1) {
        check(buffer[before] == code);
      }
      for (std::uint16_t j = 0; j < echo.count; ++j) {
        console::memory_screen_show(*screen, window, echo.bytes[j], 7, &wraps);
      }
      if (r == console::EditResult::editing) {
        check(wraps.count <= e.line_length);
        if (first_line) {
          shows_the_line();
        }
      } else if (r == console::EditResult::line_ended) {
        check(buffer[e.line_length] == 13 && buffer[e.line_length + 1] == 10);
        e = console::start_line(buffer.get(), 128, static_cast<std::uint16_t>(e.line_length + 2), false);
        wraps.count = 0;
        first_line = false;
      } else {
        check(buffer[e.line_length] == 26);
        return false;
      }
      return true;
    };
    auto press_all = [&](const console::DecodedKeys& keys) {
      for (int k = 0; k < keys.count; ++k) {
        if (!press(keys.codes[k])) return false;
      }
      return true;
    };
    // Nothing comes for a while: the wait ends only if the decoder asked for a limited one.
    auto pause = [&] {
      return console::key_wait_ms(decoder) < 0 || press_all(console::decode_key_timeout(decoder));
    };
    // Bytes that must give no key that edits or echoes; `pauses` has a bit for each byte from
    // the third on: a pause before it.
    auto ignored_key = [&](const std::string& bytes, std::uint8_t pauses) {
      const std::uint16_t before = e.line_length;
      for (std::size_t b = 0; b < bytes.size(); ++b) {
        if (b >= 2 && ((pauses >> ((b - 2) % 8)) & 1) != 0) check(pause());
        const console::DecodedKeys keys =
            console::decode_key_byte(decoder, static_cast<std::uint8_t>(bytes[b]), false);
        for (int k = 0; k < keys.count; ++k) {
          check(console::edit_line(e, keys.codes[k], echo) == console::EditResult::editing);
          check(echo.count == 0);
        }
      }
      check(e.line_length == before && !console::decoder_in_sequence(decoder));
    };
    auto late_answer = [&](std::uint8_t where) {
      // The decoder's short wait, if any, has passed before the answer comes.
      if (!pause()) return false;
      ignored_key("\x1b[" + std::to_string(1 + where % 50) + ";" + std::to_string(1 + where / 50) + "R", 0);
      return true;
    };
    static const std::string split_keys[] = {
        "\x1b[A", "\x1b[E", "\x1b[3~", "\x1b[1;5C", "\x1bOP", "\x1bOA", "\x1b[[A", "\x1b[200~", "\x1b[201~",
    };
    auto split_key = [&](std::uint8_t which) {
      // Whatever was open before ends first: its short wait passes, or the ESC breaks it off.
      if (!pause()) return false;
      ignored_key(split_keys[which % std::size(split_keys)], static_cast<std::uint8_t>(which >> 3));
      return true;
    };
    for (std::size_t i = previous; i < size; ++i) {
      if ((setup & 0x20) && data[i] == 255 && i + 1 < size) {
        if (!late_answer(data[++i])) return 0;
        continue;
      }
      if ((setup & 0x20) && data[i] == 254) {
        if (!pause()) return 0;
        continue;
      }
      if ((setup & 0x20) && data[i] == 253 && i + 1 < size) {
        if (!split_key(data[++i])) return 0;
        continue;
      }
      console::DecodedKeys keys{1, {data[i], 0}};
      if (setup & 0x20) keys = console::decode_key_byte(decoder, data[i], false);
      if (!press_all(keys)) return 0;
    }
    return 0;
  }

  // The whole input path: lines read through standard input, numbers and line ends scanned.
  keys_in_use = {data + previous, size - previous, 0};
  console::console_device = {nullptr, show, next_key, discard};
  console::console_state.window = {0, 0, window.right, window.bottom};
  console::console_state.end_of_file_key_enabled = (setup & 0x40) != 0;
  console::console_state.break_pending.store(false);
  console::standard_input = {};
  console::bind_console(console::standard_input);
  console::open_for_input(console::standard_input);
  std::memcpy(console::standard_input.own_buffer, data, previous);
  console::standard_input.buffer_pos = console::standard_input.buffer_end = recall_limit;
  while (keys_in_use.next < keys_in_use.size) {
    const std::size_t keys_before = keys_in_use.next;
    const std::uint16_t pos_before = console::standard_input.buffer_pos;
    runtime::take_io_error();
    console::read_real(console::standard_input);
    console::skip_line_end(console::standard_input);
    const auto& in = console::standard_input;
    check(in.buffer_end <= 128 && in.buffer_pos <= in.buffer_end);
    if (keys_in_use.next == keys_before && in.buffer_pos == pos_before) {
      break;  // an end-of-file mark stays unread: every later read stops at it
    }
  }
  return 0;
}
