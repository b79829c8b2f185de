// SPDX-License-Identifier: MIT
#include "console/key_decoder.h"

#include "console/cp437.h"
#include "console/line_editor.h"

namespace console {
namespace {

// Terminal bytes come in one at a time through decode_key_byte, and the state kept in KeyDecoder
// decides how each is read. A byte outside a sequence goes to ground_byte, which yields a code or
// opens an escape sequence or UTF-8 character. start_utf8 and finish_utf8 frame such a character.
// The caller waits as long as key_wait_ms says and calls decode_key_timeout when nothing comes,
// which closes whatever is open.
constexpr std::uint8_t escape_byte = 27;
// A character that has no byte here: visible in the echo, and never a number.
constexpr std::uint8_t no_byte_here = '?';

// There is no bounds check: callers must emit at most two codes per DecodedKeys. The longest path
// is one code for a broken sequence plus one from ground_byte.
void emit(DecodedKeys& out, std::uint8_t code) noexcept { out.codes[out.count++] = code; }

void start_utf8(KeyDecoder& d, DecodedKeys& out, std::uint8_t lead, bool alt) noexcept {
  // C0 and C1 could only start overlong forms; F5 and above lie past U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    d.utf8_left = 1;
    // The mask strips the length marker and keeps the payload: for é (C3 A9), C3 leaves 3, and A9
    // later makes it (3 << 6) | 0x29 = 0xE9.
    d.code_point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    d.utf8_left = 2;
    d.code_point = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    d.utf8_left = 3;
    d.code_point = lead & 0x07u;
  } else {
    // A stray continuation byte also lands here. The state must be reset because the call may come
    // from the escape state.
    d.state = DecoderState::ground;
    emit(out, alt ? 0 : no_byte_here);
    return;
  }
  d.state = DecoderState::utf8;
  d.alt = alt;
  d.utf8_length = 1;
}

void ground_byte(KeyDecoder& d, DecodedKeys& out, std::uint8_t byte, bool lf_is_enter) noexcept {
  // Closes any sequence that this byte broke off; an ESC or a UTF-8 lead byte below opens a new
  // one.
  d.state = DecoderState::ground;
  if (byte == escape_byte) {
    d.state = DecoderState::escape;
    // Clears what an earlier sequence left; only a second ESC sets it again.
    d.alt = false;
    return;
  }
  if (byte >= 0x80) {
    start_utf8(d, out, byte, false);
    return;
  }
  // The terminal's own editing characters: their key codes stand beside the editor's keys.
  if (byte == 127 || (d.erase_char != 0 && byte == d.erase_char)) {
    emit(out, terminal_erase_key);
  } else if (d.kill_char != 0 && byte == d.kill_char) {
    emit(out, terminal_kill_key);
  } else if (byte == 10 && lf_is_enter) {
    emit(out, enter_key);
  } else {
    emit(out, byte);
  }
}

// A byte that cannot continue the open sequence ends it as an extended key and counts alone.
void break_off(KeyDecoder& d, DecodedKeys& out, std::uint8_t byte, bool lf_is_enter) noexcept {
  emit(out, 0);
  ground_byte(d, out, byte, lf_is_enter);
}

bool is_parameter_or_intermediate(std::uint8_t byte) noexcept { return byte >= 0x20 && byte <= 0x3F; }
bool is_final(std::uint8_t byte) noexcept { return byte >= 0x40 && byte <= 0x7E; }

std::uint8_t finish_utf8(const KeyDecoder& d) noexcept {
  const std::uint32_t c = d.code_point;
  // Two-byte forms need no test, since start_utf8 refuses C0 and C1. E0 80 AF, for example, gives
  // 0x2F at length 3 and is overlong.
  const bool overlong = (d.utf8_length == 3 && c < 0x800) || (d.utf8_length == 4 && c < 0x10000);
  const bool invalid = overlong || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF;
  if (d.alt) {
    return 0;
  }
  const std::uint8_t byte = invalid ? 0 : cp437_from_unicode(static_cast<char32_t>(c));
  return byte != 0 ? byte : no_byte_here;
}

// One function for each state of decode_key_byte: the byte that comes in it.

void escape_byte_after(KeyDecoder& d, DecodedKeys& out, std::uint8_t byte) noexcept {
  if (byte == '[') {
    d.state = DecoderState::csi;
    d.csi_has_parameters = false;
  } else if (byte == 'O') {
    d.state = DecoderState::ss3;
  } else if (byte == escape_byte) {
    d.alt = true;  // ESC ESC: Alt with Esc, or Alt with a key that sends a sequence
  } else if (byte >= 0x80) {
    start_utf8(d, out, byte, true);
  } else {
    d.state = DecoderState::ground;
    emit(out, 0);
  }
}

// The final byte of a sequence: the whole key is one extended key.
void end_sequence(KeyDecoder& d, DecodedKeys& out) noexcept {
  d.state = DecoderState::ground;
  emit(out, 0);
}

void csi_byte(KeyDecoder& d, DecodedKeys& out, std::uint8_t byte, bool lf_is_enter) noexcept {
  if (byte == '[' && !d.csi_has_parameters) {
    d.state = DecoderState::csi_bracket;
  } else if (is_parameter_or_intermediate(byte)) {
    d.csi_has_parameters = true;
  } else if (is_final(byte)) {
    end_sequence(d, out);
  } else {
    break_off(d, out, byte, lf_is_enter);
  }
}

void csi_bracket_byte(KeyDecoder& d, DecodedKeys& out, std::uint8_t byte, bool lf_is_enter) noexcept {
  if (byte >= 0x20 && byte <= 0x7E) {
    end_sequence(d, out);
  } else {
    break_off(d, out, byte, lf_is_enter);
  }
}

void ss3_byte(KeyDecoder& d, DecodedKeys& out, std::uint8_t byte, bool lf_is_enter) noexcept {
  if (is_parameter_or_intermediate(byte)) {
    return;
  }
  if (is_final(byte)) {
    end_sequence(d, out);
  } else {
    break_off(d, out, byte, lf_is_enter);
  }
}

void utf8_byte(KeyDecoder& d, DecodedKeys& out, std::uint8_t byte, bool lf_is_enter) noexcept {
  if ((byte & 0xC0) != 0x80) {
    // A character cut off by another byte: one "?", then that byte alone.
    emit(out, d.alt ? 0 : no_byte_here);
    ground_byte(d, out, byte, lf_is_enter);
    return;
  }
  d.code_point = (d.code_point << 6) | (byte & 0x3Fu);
  ++d.utf8_length;
  if (--d.utf8_left == 0) {
    d.state = DecoderState::ground;
    emit(out, finish_utf8(d));
  }
}

}  // namespace

KeyDecoder make_key_decoder(std::uint8_t erase_char, std::uint8_t kill_char) noexcept {
  return {erase_char, kill_char, DecoderState::ground, false, 0, 0, false, 0};
}

DecodedKeys decode_key_byte(KeyDecoder& d, std::uint8_t byte, bool lf_is_enter) noexcept {
  DecodedKeys out{0, {0, 0}};
  switch (d.state) {
    case DecoderState::ground:
      ground_byte(d, out, byte, lf_is_enter);
      break;
    case DecoderState::escape:
      escape_byte_after(d, out, byte);
      break;
    case DecoderState::csi:
      csi_byte(d, out, byte, lf_is_enter);
      break;
    case DecoderState::csi_bracket:
      csi_bracket_byte(d, out, byte, lf_is_enter);
      break;
    case DecoderState::ss3:
      ss3_byte(d, out, byte, lf_is_enter);
      break;
    case DecoderState::utf8:
      utf8_byte(d, out, byte, lf_is_enter);
      break;
  }
  return out;
}

// With no sequence open this gives no codes, so callers may also use it just to reset the decoder.
DecodedKeys decode_key_timeout(KeyDecoder& d) noexcept {
  DecodedKeys out{0, {0, 0}};
  if (d.state == DecoderState::escape) {
    emit(out, d.alt ? 0 : escape_byte);
  } else if (d.state == DecoderState::utf8) {
    emit(out, d.alt ? 0 : no_byte_here);
  } else if (d.state != DecoderState::ground) {
    // key_wait_ms sets no limit in these states, so this is reached when the wait ends for another
    // reason.
    emit(out, 0);
  }
  d.state = DecoderState::ground;
  return out;
}

bool decoder_in_sequence(const KeyDecoder& d) noexcept { return d.state != DecoderState::ground; }

int key_wait_ms(const KeyDecoder& d) noexcept {
  return d.state == DecoderState::escape || d.state == DecoderState::utf8 ? key_sequence_timeout_ms : -1;
}

}  // namespace console
