// SPDX-License-Identifier: MIT
#pragma once
// Inside the library only: the powers of ten that power_of_ten builds, and the
// reciprocals that turn a division by one of them into a product. Shared by the arithmetic
// and the conversion to text, which scales with them directly.

#include "real48/layout.h"

namespace real48::layout {

// 10^(4j) for j = 0 to 9, the nearest Real48 values: power_of_ten_table.
inline constexpr Real48 power_table[10] = {
    {{0x81, 0x00, 0x00, 0x00, 0x00, 0x00}},  // 10^0
    {{0x8E, 0x00, 0x00, 0x00, 0x40, 0x1C}},  // 10^4
    {{0x9B, 0x00, 0x00, 0x20, 0xBC, 0x3E}},  // 10^8
    {{0xA8, 0x00, 0x10, 0xA5, 0xD4, 0x68}},  // 10^12
    {{0xB6, 0x04, 0xBF, 0xC9, 0x1B, 0x0E}},  // 10^16, the last exact entry
    {{0xC3, 0xAC, 0xC5, 0xEB, 0x78, 0x2D}},  // 10^20
    {{0xD0, 0xCD, 0xCE, 0x1B, 0xC2, 0x53}},  // 10^24
    {{0xDE, 0xF9, 0x78, 0x39, 0x3F, 0x01}},  // 10^28
    {{0xEB, 0x2B, 0xA8, 0xAD, 0xC5, 0x1D}},  // 10^32
    {{0xF8, 0xC9, 0x7B, 0xCE, 0x97, 0x40}},  // 10^36
};

struct PowerWords {
  Word of[39];
};
// 10^n for n = 0 to 38 as power_of_ten builds it: power_table[n / 4] times ten (n mod 4)
// times, chained at compile time so that a power costs a lookup.
inline constexpr PowerWords power_words = [] {
  PowerWords w{};
  for (int n = 0; n < 39; ++n) {
    w.of[n] = to_word(power_table[n / 4]);
    for (int i = 0; i < n % 4; ++i) w.of[n] = times_ten(w.of[n]);
  }
  return w;
}();
// The chain stays in range: 10^38 is below the largest Real48 (about 1.7 * 10^38).
static_assert((power_words.of[38] & overflow) == 0);
static_assert(power_words.of[38] == to_word(Real48{{0xFF, 0xB5, 0x50, 0x99, 0x76, 0x16}}));

constexpr Word power_word(int n) noexcept { return power_words.of[n]; }

// Division by a power of ten without a hardware division. With R = floor(2^82 / m(p)),
// R * m(p) > 2^82 - m(p), so m(x) * R / 2^41 falls short of m(x) * 2^41 / m(p) by less
// than m(x) / 2^41 < 1/2: after the floor the estimate is the quotient or one below it,
// and one remainder check makes it exact.
inline constexpr int reciprocal_bits = 82;
struct PowerReciprocals {
  std::uint64_t of[39];
};
inline constexpr PowerReciprocals power_reciprocals = [] {
  PowerReciprocals r{};
  for (int n = 0; n < 39; ++n)
    r.of[n] = static_cast<std::uint64_t>((uint128{1} << reciprocal_bits) / significand(power_word(n)));
  return r;
}();

// ---------------------------------------------------------------------------------------
// scale_by_power_of_ten on an unpacked value, for the conversions: no packing in between
// ---------------------------------------------------------------------------------------

// How a significand is scaled by 10^k, for k from -38 to 38: the top 48 bits of the product
// with the power's significand (k >= 0), or the 42-bit quotient through the power's
// reciprocal (k < 0). Both are (m * factor) >> 41: the product's >> 32 with the factor
// taken 2^9 times, which keeps the shift a constant and the choice free of branches.
struct ScaleStep {
  std::uint64_t factor;   // m(10^k) * 2^9 (below 2^49), or floor(2^82 / m(10^-k))
  std::uint64_t divisor;  // m(10^-k) for the quotient's remainder check; unused for a product
  std::uint64_t check;    // all ones for a quotient (the check counts), 0 for a product
  int placed;             // the working significand is the result shifted left 0, or 6 places
  int exponent_offset;    // the result's exponent is e(x) + offset before normalising
};

inline constexpr int scale_shift = reciprocal_bits - 41;
static_assert(scale_shift == 32 + 9);

struct ScaleSteps {
  ScaleStep of[2 * 38 + 1];
};
inline constexpr ScaleSteps scale_steps = [] {
  ScaleSteps s{};
  for (int k = -38; k <= 38; ++k) {
    const Word power = power_word(k >= 0 ? k : -k);
    if (k >= 0)
      s.of[k + 38] = {significand(power) << 9, 0, 0, 0,
                      exponent(power) - exponent_bias + 1};  // as in multiply
    else
      s.of[k + 38] = {power_reciprocals.of[-k], significand(power), ~std::uint64_t{0}, 6,
                      exponent_bias - exponent(power)};
  }
  return s;
}();

// A significand 2^39 <= m < 2^40 with its exponent, not yet checked against 1 to 255.
struct Rounded {
  std::uint64_t significand;
  int exponent;
};

// finish_result's rounding of a normalised working significand (bit 47 set) with exponent e:
// a carry out makes 2^40, the significand 1.0 of the next binade.
constexpr Rounded round_working(std::uint64_t working, int e) noexcept {
  const std::uint64_t m = (working + half_unit) >> 8;
  const int carry = static_cast<int>(m >> 40);
  return {m >> carry, e + carry};
}

// The rounded m * 2^(e - 168) * 10^k of real_multiply or real_divide (-38 <= k <= 38),
// before the exponent's range is checked: the same bits, computed without a branch. The
// step is 10^k's entry of scale_steps (scale_significand looks it up).
inline Rounded scale_with_step(const ScaleStep& step, std::uint64_t m, int e) noexcept {
  std::uint64_t result = static_cast<std::uint64_t>((static_cast<uint128>(m) * step.factor) >> scale_shift);
  const std::uint64_t remainder = (m << 41) - result * step.divisor;  // modulo 2^64, exact
  result += (remainder >= step.divisor) & step.check;
  std::uint64_t working = result << step.placed;
  const int short_by_one = static_cast<int>(working >> 47) ^ 1;  // normalise: bit 47 set
  return round_working(working << short_by_one, e + step.exponent_offset - short_by_one);
}

inline Rounded scale_significand(std::uint64_t m, int e, int k) noexcept {
  return scale_with_step(scale_steps.of[k + 38], m, e);
}

// scale_with_step before its rounding, for a caller that rounds as it packs: the normalised
// working significand (bit 47 set) and its exponent.
struct Working {
  std::uint64_t significand;
  int exponent;
};

inline Working scale_to_working(const ScaleStep& step, std::uint64_t m, int e) noexcept {
  std::uint64_t result = static_cast<std::uint64_t>((static_cast<uint128>(m) * step.factor) >> scale_shift);
  const std::uint64_t remainder = (m << 41) - result * step.divisor;  // modulo 2^64, exact
  result += (remainder >= step.divisor) & step.check;
  const std::uint64_t working = result << step.placed;
  const int short_by_one = static_cast<int>(working >> 47) ^ 1;  // normalise: bit 47 set
  return {working << short_by_one, e + step.exponent_offset - short_by_one};
}

}  // namespace real48::layout
