// SPDX-License-Identifier: MIT
#pragma once
// Code page 437: the glyph of every byte, as Unicode and as UTF-8 for the terminal, and the
// way back for typed characters.
#include <cstdint>

namespace console {

// The Unicode code point of byte's glyph; 0 shows as a blank.
char32_t cp437_glyph(std::uint8_t byte) noexcept;

struct Utf8Glyph {
  std::uint8_t bytes[3];  // every glyph of the code page lies below U+10000
  std::uint8_t length;
};
Utf8Glyph cp437_utf8(std::uint8_t byte) noexcept;

// The byte 128 to 255 whose glyph is `code_point`, or 0 when the code page has none there.
// Bytes below 32 and 127 are left out: they are no text bytes, and their glyphs typed at the
// keyboard must not act as the editing keys that share those codes.
std::uint8_t cp437_from_unicode(char32_t code_point) noexcept;

}  // namespace console
