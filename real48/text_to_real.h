// SPDX-License-Identifier: MIT
#pragma once
// Inside the library only: what the two stages of the decimal parse share. The fast paths
// (text_to_real.cpp) take the common texts whose outcome they can prove; the exact chain
// (text_chain.cpp) takes every other text step by step, as real48.h describes it.

#include <bit>
#include <cstring>
#include <limits>

#include "real48/layout.h"

namespace real48::text {

inline constexpr std::uint64_t exact_limit = std::uint64_t{1} << 40;  // integers below 2^40 are exact
inline constexpr int explicit_exponent_limit = 63;
inline constexpr int deepest_single_scale = -36;  // below this the scaling divides twice
inline constexpr int lowest_decimal_exponent = deepest_single_scale - 38;  // -74: two divisions

inline unsigned digit_value(std::uint8_t c) noexcept { return c - unsigned{'0'}; }  // above 9: not a digit
inline bool is_digit(std::uint8_t c) noexcept { return digit_value(c) <= 9; }

// The digit chain, acc = real_add(real_times_ten(acc), digit), is exact while the integer
// stays below 2^40, so a plain 64-bit integer gives the same bits. A mantissa's digits (point
// ignored) can be gathered at once and checked afterwards: every partial value is smaller
// than the whole, and 19 digits cannot wrap 64 bits.
inline constexpr std::size_t max_unwrapped_digits = 19;  // 10^19 < 2^64
static_assert(std::numeric_limits<std::uint64_t>::digits10 == max_unwrapped_digits);

// Digits gathered into one integer (wrapping past 19 of them) that give the chain's bits.
constexpr bool exact_digits(std::size_t count, std::uint64_t digits) noexcept {
  return count <= max_unwrapped_digits && digits < exact_limit;
}

// Eight bytes as one little-endian word, the first byte lowest, on any machine.
inline std::uint64_t load_word(const std::uint8_t* at) noexcept {
  std::uint64_t word;
  std::memcpy(&word, at, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// Eight ASCII digits read as one word: all digits, and their value, in a few word
// operations instead of eight steps.
inline bool are_eight_digits(std::uint64_t v) noexcept {
  return (((v + 0x4646464646464646) | (v - 0x3030303030303030)) & 0x8080808080808080) == 0;
}

// Eight bytes of digit values 0 to 9, the first byte highest, as two numbers of four
// digits: the first four bytes' in bits 0 to 15, the last four's in bits 32 to 47, and 0
// above them (the products' bits past 64).
inline std::uint64_t digit_quads(std::uint64_t v) noexcept {
  v = (v * (256 * 10 + 1)) >> 8;                               // pairs of digits
  return ((v & 0x00FF00FF00FF00FF) * (65536 * 100 + 1)) >> 16;  // groups of four
}

// The same eight bytes as one number.
inline std::uint32_t digit_values(std::uint64_t v) noexcept {
  return static_cast<std::uint32_t>(((digit_quads(v) & 0x0000FFFF0000FFFF) * (std::uint64_t{10000} << 32 | 1)) >> 32);
}

inline std::uint32_t eight_digits_value(std::uint64_t v) noexcept { return digit_values(v & 0x0F0F0F0F0F0F0F0F); }

// The sign bit only on a non-zero result; without a branch, as the sign of arbitrary input
// is unpredictable.
inline layout::Word with_sign(layout::Word magnitude, bool minus) noexcept {
  return magnitude | layout::sign_bit * static_cast<layout::Word>(minus & !layout::is_zero(magnitude));
}

// The six bytes of a word in two stores (four and two bytes), which a later read of the
// value forwards from; layout::to_real stores them one by one.
inline Real48 real_of(layout::Word w) noexcept {
  if constexpr (std::endian::native == std::endian::big) return layout::to_real(w);
  Real48 x;
  std::memcpy(x.bytes, &w, 6);
  return x;
}

// A failure's result: no value, and the bytes after the number that broke a limit.
inline ParseStatus refuse(ParseStatus why, std::size_t unconsumed, ParsedReal& result) noexcept {
  result = {{}, unconsumed};
  return why;
}

// The exact chain over a whole text (not empty). Out of line, so that the fast paths pay
// neither for the registers it needs nor for saving them.
[[gnu::noinline]] ParseStatus parse_by_chain(const std::uint8_t* text, std::size_t length,
                                             ParsedReal& result) noexcept;

}  // namespace real48::text
