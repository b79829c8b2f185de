// SPDX-License-Identifier: MIT
#pragma once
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

#include <bit>
#include <cstring>
#include <type_traits>

#include "real48/real48.h"

namespace real48::layout {

using Word = std::uint64_t;

// std::bit_cast where the standard library has it; some (the wasm toolchain's) lack it, and
// the compiler's builtin does the same.
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
#if defined(__cpp_lib_bit_cast)
  return std::bit_cast<To>(from);
#else
  return __builtin_bit_cast(To, from);
#endif
}

// Exponent byte e stands for 2^(e - exponent_bias): 129 is 2^0, so a significand of 1 to 2
// in the byte 129 is the value itself.
inline constexpr int exponent_bias = 129;

inline constexpr Word overflow = Word{1} << 63;
inline constexpr Word sign_bit = Word{1} << 47;
inline constexpr Word zero = 0;

constexpr Word to_word(Real48 x) noexcept {
  if (!std::is_constant_evaluated() && std::endian::native == std::endian::little) {
    // Two pieces, four bytes and two: for a Real48 passed in a register that is a mask and
    // an or, where six bytes put together one by one take a dozen instructions.
    std::uint32_t low;
    std::uint16_t high;
    std::memcpy(&low, x.bytes, 4);
    std::memcpy(&high, x.bytes + 4, 2);
    return Word{low} | Word{high} << 32;
  }
  return Word{x.bytes[0]} | Word{x.bytes[1]} << 8 | Word{x.bytes[2]} << 16 | Word{x.bytes[3]} << 24 |
         Word{x.bytes[4]} << 32 | Word{x.bytes[5]} << 40;
}

constexpr Real48 to_real(Word w) noexcept {
  return {{static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
           static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 24),
           static_cast<std::uint8_t>(w >> 32), static_cast<std::uint8_t>(w >> 40)}};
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

// The Real48 of an integer of magnitude below 2^40, always exact; zero for 0.
constexpr Word from_integer(bool negative, std::uint64_t magnitude) noexcept {
  if (magnitude == 0) return zero;
  const int top = std::bit_width(magnitude) - 1;
  return make(negative, exponent_bias + top, magnitude << (39 - top));
}

__extension__ typedef unsigned __int128 uint128;  // GCC and Clang: exact 64 x 64 products

// Working significands: the significand in bits 47 to 8 and eight round bits below it.
inline constexpr std::uint64_t bit47 = std::uint64_t{1} << 47;  // a normalised working significand
inline constexpr std::uint64_t bit48 = std::uint64_t{1} << 48;  // carry out of the working significand
inline constexpr std::uint64_t half_unit = 128;                 // half a unit of bit 8, the last kept bit
inline constexpr int largest_exponent = 255;

// Rounds a normalised working significand (bit 47 set) to nearest, ties away from zero, and
// packs it with its exponent: zero below the range, `overflow` above it.
constexpr Word finish_result(bool negative, int exponent, std::uint64_t working) noexcept {
  working += half_unit;
  if (working >= bit48) {
    working = bit47;
    ++exponent;
  }
  if (exponent <= 0) return zero;
  if (exponent > largest_exponent) return overflow;
  return make(negative, exponent, working >> 8);
}

// real_times_ten of a value that is zero or positive: 10 = 1.25 * 8, the 1.25 exact on a
// working significand whose round bits are zero, then one rounding. constexpr, so that the
// power table's chain is built from it at compile time.
constexpr Word times_ten(Word x) noexcept {
  if (is_zero(x)) return x;
  const std::uint64_t working = significand(x) << 8;
  std::uint64_t scaled = working + working / 4;
  int e = exponent(x);
  if (scaled >= bit48) {
    scaled >>= 1;  // the bit dropped is 0
    ++e;
  }
  return finish_result(false, e + 3, scaled);  // + 3: the remaining factor 8
}

// The rest of the arithmetic of real48.h on words; `overflow` marks a failure.
Word add(Word x, Word y) noexcept;
Word multiply(Word x, Word y) noexcept;
Word divide(Word x, Word y) noexcept;
Word power_of_ten(int n) noexcept;  // 0 <= n <= 38
Word scale_by_power_of_ten(Word x, int k) noexcept;

}  // namespace real48::layout
