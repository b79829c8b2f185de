// SPDX-License-Identifier: MIT
#pragma once
// Terminal bytes to the console's 8-bit key codes. The terminal's own editing characters give
// the codes that line_editor.h names beside its table of keys:
//
//   127 and the terminal's erase character     terminal_erase_key, 8 (Backspace)
//   the terminal's line-kill character         terminal_kill_key, 27 (Esc: erase the line)
//   LF queued before raw mode began            enter_key, 13 (the terminal had turned Enter
//                                              into LF)
//   ESC [ ... final, ESC O ... final           0: cursor, function and editing keys, however
//                                              slowly the bytes after ESC [ or ESC O come
//   ESC followed at once by another key        0: Alt with that key
//   ESC alone, nothing within the timeout      27
//   UTF-8 with a glyph at 128 to 255           that byte (é is 130)
//   other UTF-8 (no byte here, as €, or one    63 ("?"), so that it shows and is never
//   that is no text byte: ♪ 13, ⌂ 127), each   a number
//   invalid or cut-off UTF-8 sequence
//   Alt with any of these                      0
//   any other byte                             itself
#include <cstdint>

namespace console {

// How long after an ESC, or inside a UTF-8 character, the next byte may take to belong to it.
inline constexpr int key_sequence_timeout_ms = 50;

enum class DecoderState : std::uint8_t {
  ground,
  escape,       // ESC seen
  csi,          // ESC [ and parameter or intermediate bytes
  csi_bracket,  // ESC [ [ : one more byte ends it (the Linux console's F1 to F5)
  ss3,          // ESC O and parameter bytes
  utf8,         // inside a multi-byte character
};

struct KeyDecoder {
  std::uint8_t erase_char;  // 0: none
  std::uint8_t kill_char;   // 0: none
  DecoderState state;
  bool alt;                  // the sequence followed an ESC: whatever it is, it gives 0
  std::uint8_t utf8_left;    // continuation bytes still to come
  std::uint8_t utf8_length;  // bytes of the character so far
  bool csi_has_parameters;   // a parameter or intermediate byte came after ESC [
  std::uint32_t code_point;
};

KeyDecoder make_key_decoder(std::uint8_t erase_char, std::uint8_t kill_char) noexcept;

// Up to two key codes: a byte that breaks off a sequence ends it as 0 and then counts alone.
struct DecodedKeys {
  std::uint8_t count;
  std::uint8_t codes[2];
};

DecodedKeys decode_key_byte(KeyDecoder& decoder, std::uint8_t byte, bool lf_is_enter) noexcept;

// Nothing came within key_wait_ms, or the wait ended otherwise (the end of the input): a lone
// ESC is 27, a cut-off sequence 0.
DecodedKeys decode_key_timeout(KeyDecoder& decoder) noexcept;

// True while a sequence is open.
bool decoder_in_sequence(const KeyDecoder& decoder) noexcept;

// How long to wait for the next byte before decode_key_timeout, in milliseconds; -1: without
// limit. key_sequence_timeout_ms after an ESC (a lone one is Esc) and inside a UTF-8
// character; without limit between keys and once ESC [ or ESC O has come, since a slow link
// may bring the rest of a sequence late and no byte of it may become text (a break or the end
// of the input still ends the wait).
int key_wait_ms(const KeyDecoder& decoder) noexcept;

}  // namespace console
