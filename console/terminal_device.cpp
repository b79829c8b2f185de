// SPDX-License-Identifier: MIT
// The console device of a terminal (the standard streams' is in stream_device.cpp).
#include "console/console.h"
#include "console/cp437.h"
#include "console/device.h"
#include "console/key_decoder.h"
#include "console/line_editor.h"
#include "host/terminal.h"

namespace console {
namespace {

struct TerminalDevice {
  Cursor cursor;  // the console's own model: the terminal's deferred wrap never decides
  bool moves_up;  // escape sequences may be sent (not TERM=dumb): the echo's BS goes up a row
  KeyDecoder decoder;
  std::uint8_t waiting[2];  // keys decoded and not yet taken
  std::uint8_t waiting_count;
  std::uint8_t waiting_next;
};

// The terminal device's own state: the cursor model, the key decoder and the keys it decoded.
TerminalDevice device_state;

// The most bytes one byte shown can take: a glyph of 3 UTF-8 bytes and the wrap's CR LF, or
// the echo's way up a row, ESC [ A and ESC [ 255 C.
constexpr std::size_t longest_step = 9;
// Large enough for the longest batch to go out in one write: 128 glyphs of 3 UTF-8 bytes
// each followed by CR LF is 640; the editor's longest echo is 378 one-byte controls, and each
// wrap that an erase goes back across adds at most 2 * 9 + 2 bytes (a narrow window, where a
// line wraps many times, may take more than one write).
constexpr std::size_t batch_capacity = 1024;
static_assert(batch_capacity >= console_buffer_size * (3 + 2) && batch_capacity >= echo_capacity);

// ESC [ n C: the cursor n columns right (n from 1 to 255).
std::size_t put_cursor_right(std::uint8_t* out, std::uint8_t n) noexcept {
  std::size_t length = 0;
  out[length++] = 0x1B;
  out[length++] = '[';
  if (n >= 100) {
    out[length++] = static_cast<std::uint8_t>('0' + n / 100);
  }
  if (n >= 10) {
    out[length++] = static_cast<std::uint8_t>('0' + n / 10 % 10);
  }
  out[length++] = static_cast<std::uint8_t>('0' + n % 10);
  out[length++] = 'C';
  return length;
}

void terminal_show(void* context, const Window& window, std::uint8_t, const std::uint8_t* bytes,
                   std::size_t count, EchoWraps* echo_wraps) noexcept {
  auto& t = *static_cast<TerminalDevice*>(context);
  // Without escape sequences the echo's BS, too, stops in the left column.
  EchoWraps* const wraps = t.moves_up ? echo_wraps : nullptr;
  std::uint8_t batch[batch_capacity];
  std::size_t length = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (length + longest_step > batch_capacity) {
      host::console_send(batch, length);
      length = 0;
    }
    const std::uint8_t byte = bytes[i];
    const CharStep step = wraps != nullptr ? apply_echo_rule(window, t.cursor, byte, *wraps)
                                           : apply_char_rule(window, t.cursor, byte);
    switch (step.effect) {
      case CharEffect::bell:
        batch[length++] = 7;
        break;
      case CharEffect::moved:
        if (byte == 13) {
          batch[length++] = 13;
        } else if (step.cursor.column != t.cursor.column) {
          batch[length++] = 8;
        }
        break;
      case CharEffect::moved_up:
        // ESC [ A, one row up (the row above is inside the window), then along that row.
        batch[length++] = 0x1B;
        batch[length++] = '[';
        batch[length++] = 'A';
        if (step.cursor.column > t.cursor.column) {
          length += put_cursor_right(batch + length,
                                     static_cast<std::uint8_t>(step.cursor.column - t.cursor.column));
        }
        break;
      case CharEffect::line_feed:
        batch[length++] = 10;
        break;
      case CharEffect::glyph:
      case CharEffect::glyph_wrap: {
        const Utf8Glyph glyph = cp437_utf8(byte);
        for (std::uint8_t k = 0; k < glyph.length; ++k) {
          batch[length++] = glyph.bytes[k];
        }
        if (step.effect == CharEffect::glyph_wrap) {
          // Out of the terminal's pending-wrap state at once; LF scrolls at the bottom row.
          batch[length++] = 13;
          batch[length++] = 10;
        }
        break;
      }
    }
    t.cursor = step.cursor;
  }
  host::console_send(batch, length);
}

void queue(TerminalDevice& t, const DecodedKeys& keys) noexcept {
  t.waiting_next = 0;
  t.waiting_count = keys.count;
  for (std::uint8_t i = 0; i < keys.count; ++i) {
    t.waiting[i] = keys.codes[i];
  }
}

KeyEvent terminal_next_key(void* context) noexcept {
  auto& t = *static_cast<TerminalDevice*>(context);
  for (;;) {
    if (t.waiting_next < t.waiting_count) {
      return {KeyKind::key, t.waiting[t.waiting_next++]};
    }
    const host::InputEvent input = host::console_receive(key_wait_ms(t.decoder));
    const KeyEvent event = key_event_of(input);
    switch (event.kind) {
      case KeyKind::key:
        queue(t, decode_key_byte(t.decoder, event.code, input.lf_is_enter));
        break;
      case KeyKind::timeout:
        queue(t, decode_key_timeout(t.decoder));
        break;
      case KeyKind::break_wake:
        decode_key_timeout(t.decoder);  // a sequence cut by the break is dropped
        return event;
      case KeyKind::resized:
        follow_terminal_change(TerminalChange::resize);
        break;
      case KeyKind::resumed:
        if (follow_terminal_change(TerminalChange::resumed)) {
          return {KeyKind::redraw, 0};
        }
        break;
      case KeyKind::hangup:
        decode_key_timeout(t.decoder);
        t.waiting_count = 0;
        return event;
      case KeyKind::ended:
        queue(t, decode_key_timeout(t.decoder));
        if (t.waiting_count == 0) {
          return event;
        }
        break;
      case KeyKind::redraw:
        break;  // never from a wait
    }
  }
}

void terminal_discard_keys(void* context) noexcept {
  auto& t = *static_cast<TerminalDevice*>(context);
  host::discard_typed_ahead();
  decode_key_timeout(t.decoder);
  t.waiting_count = 0;
  t.waiting_next = 0;
}

}  // namespace

KeyEvent key_event_of(const host::InputEvent& input) noexcept {
  switch (input.reason) {
    case host::Wake::key:
      return {KeyKind::key, input.byte};
    case host::Wake::timeout:
      return {KeyKind::timeout, 0};
    case host::Wake::break_key:
      return {KeyKind::break_wake, 0};
    case host::Wake::resize:
      return {KeyKind::resized, 0};
    case host::Wake::resumed:
      return {KeyKind::resumed, 0};
    case host::Wake::ended:
      return {KeyKind::ended, 0};
    case host::Wake::hangup:
      return {KeyKind::hangup, 0};
  }
  return {KeyKind::ended, 0};
}

host::ConsoleSetup open_terminal_device(ConsoleDevice& device) noexcept {
  const host::ConsoleSetup setup = host::open_console();
  if (!setup.is_terminal) {
    return {};
  }
  device_state = {};
  device_state.moves_up = !setup.dumb;
  device_state.decoder = make_key_decoder(setup.erase_char, setup.kill_char);
  device = {&device_state, terminal_show, terminal_next_key, terminal_discard_keys};
  return setup;
}

bool follow_terminal_change(TerminalChange change) noexcept {
  if (change == TerminalChange::resize) {
    const host::WindowSize size = host::console_window_size();
    set_console_window(size.rows, size.columns);
  }
  const host::CursorAnswer answer = host::ask_cursor_position();
  const Cursor before = device_state.cursor;
  if (answer.known) {
    device_state.cursor = cursor_within_window(answer.column, answer.row);
  } else {
    // Not known: the old place, held inside the window the terminal has now.
    device_state.cursor = cursor_within_window(before.column, before.row);
  }
  return change == TerminalChange::resumed && answer.known &&
         (device_state.cursor.column != before.column || device_state.cursor.row != before.row);
}

void set_terminal_cursor(Cursor cursor) noexcept { device_state.cursor = cursor; }

}  // namespace console
