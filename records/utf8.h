// SPDX-License-Identifier: MIT
#pragma once
// Inside the library only: one UTF-8 character at a time, both ways.
#include <cstddef>
#include <cstdint>

namespace records {

struct Utf8Step {
  char32_t code;        // when ok
  std::uint8_t length;  // bytes taken: the character's, or the bad bytes that go together
  bool ok;
};

// The character at the start of text (length >= 1), by the well-formed sequences of
// Unicode's table 3-7: no overlong form, no surrogate, nothing above U+10FFFF. A bad
// sequence takes its longest start that could begin a character (at least one byte), so a
// byte that breaks it starts the next step.
constexpr Utf8Step next_utf8(const std::uint8_t* text, std::size_t length) noexcept {
  const std::uint8_t b0 = text[0];
  if (b0 < 0x80) return {b0, 1, true};
  std::uint8_t need = 0;
  char32_t c = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // the second byte's range
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;   // no overlong form
    if (b0 == 0xED) high = 0x9F;  // no surrogate
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;   // no overlong form
    if (b0 == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {0, 1, false};
  }
  for (std::uint8_t k = 1; k <= need; ++k) {
    if (k >= length) return {0, k, false};
    const std::uint8_t b = text[k];
    if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return {0, k, false};
    c = c << 6 | (b & 0x3F);
  }
  return {c, static_cast<std::uint8_t>(need + 1), true};
}

// Writes c (at most U+10FFFF) as UTF-8; returns the end.
inline char* put_utf8(char* out, char32_t c) noexcept {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (c >> 18));
    *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

}  // namespace records
