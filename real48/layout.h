// Inside the library only: a Real48 held in one 64-bit register, and the arithmetic on
// that form. The six bytes in file order are the low 48 bits read little-endian:
//
//   bits 0 to 7    exponent byte e (0: zero)
//   bits 8 to 46   fraction f
//   bit 47         sign
//   bit 63         set only in the result of an operation that overflowed
//
// The conversions chain these operations without going through memory byte by byte; the
// public functions of format.cpp and arithmetic.cpp wrap them.
#pragma once

#include "real48/real48.h"

namespace real48::layout {

using Word = std::uint64_t;

inline constexpr Word overflow = Word{1} << 63;
inline constexpr Word sign_bit = Word{1} << 47;
inline constexpr Word zero = 0;

constexpr Word to_word(Real48 x) noexcept {
    return Word{x.bytes[0]} | Word{x.bytes[1]} << 8 | Word{x.bytes[2]} << 16 | Word{x.bytes[3]} << 24 |
           Word{x.bytes[4]} << 32 | Word{x.bytes[5]} << 40;
}

constexpr Real48 to_real(Word w) noexcept {
    return {{static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w >> 16),
             static_cast<std::uint8_t>(w >> 24), static_cast<std::uint8_t>(w >> 32),
             static_cast<std::uint8_t>(w >> 40)}};
}

constexpr bool is_zero(Word w) noexcept { return (w & 0xFF) == 0; }
constexpr bool is_negative(Word w) noexcept { return (w & sign_bit) != 0; }
constexpr int exponent(Word w) noexcept { return static_cast<int>(w & 0xFF); }
constexpr std::uint64_t significand(Word w) noexcept { return hidden_bit | ((w >> 8) & (hidden_bit - 1)); }
constexpr Word magnitude(Word w) noexcept { return w & ~sign_bit; }

// 1 <= e <= 255 and 2^39 <= m < 2^40 (bits above bit 39 are ignored).
constexpr Word make(bool negative, int e, std::uint64_t m) noexcept {
    return static_cast<Word>(e) | (m & (hidden_bit - 1)) << 8 | (negative ? sign_bit : 0);
}

// The arithmetic of real48.h on words; `overflow` marks a failure.
Word times_ten(Word x) noexcept;
Word add(Word x, Word y) noexcept;
Word multiply(Word x, Word y) noexcept;
Word divide(Word x, Word y) noexcept;
Word power_of_ten(int n) noexcept;           // 0 <= n <= 38
Word scale_by_power_of_ten(Word x, int k) noexcept;

}  // namespace real48::layout
