// SPDX-License-Identifier: MIT
#pragma once
// Inside the library only, and not installed: the scaling of a Real48 word into [1, 10) and
// the 17-column text made from it, which format_real shows and the dump writes straight
// from the word into its lines. The programs link the static library, so the dump takes
// this code inline, without going through a Real48, without a call and without
// format_real's leading blank; none of it is part of the library's interface (no
// REAL48_API, nothing in real48.h or the C interface). real_to_text.cpp builds the public
// format_real on the same code, so the two texts never differ.
#include <bit>
#include <cstring>

#include "real48/powers.h"

namespace real48::to_text {

inline constexpr int fraction_bits = 44;  // v as a fixed-point number: 4 integer bits, 44 fraction bits

// ---------------------------------------------------------------------------------------
// The scaled value v = |x| / 10^n in [1, 10), and n
// ---------------------------------------------------------------------------------------

inline constexpr int lowest_estimate = -38;

struct Scaled {
  std::uint64_t fixed;  // v * 2^44 exactly, 2^44 <= fixed < 10 * 2^44; 0 for a zero x
  int exponent;         // n: x = v * 10^n
};

// Chooses a or b by a mask of all ones or zeros, without a branch.
constexpr std::uint64_t select(std::uint64_t mask, std::uint64_t a, std::uint64_t b) noexcept {
  return b ^ ((a ^ b) & mask);
}

// For each exponent byte, the estimate n of the decimal exponent and the step that scales by
// 10^-n (scale_steps' entry): one load in place of a product, a shift, a bound and a second,
// dependent load. 77/256 = 0.30078 stands for log10(2) = 0.30103; the shift rounds towards
// minus infinity, as an arithmetic shift of the 16-bit product does (|77 * 127 + 5| < 2^15).
static_assert(77 * 127 + 5 < (1 << 15) && 77 * -127 + 5 > -(1 << 15));
struct ExponentScale {
  std::uint64_t factor, divisor, check;  // as in layout::ScaleStep
  int placed;                            // as in layout::ScaleStep
  int to_fixed;                          // 132 - e - the step's exponent offset: see below
  int n;
};
struct ExponentScales {
  ExponentScale of[256];
};
inline constexpr ExponentScales exponent_scales = [] {
  ExponentScales t{};
  // Exponent byte 0: a factor of 0 makes v * 2^44 zero and n = 1 the exponent 0, after the
  // times-ten step that every value below one takes.
  t.of[0] = {0, 0, 0, 0, 0, 1};
  for (int e = 1; e < 256; ++e) {
    int n = (77 * (e - layout::exponent_bias + 1) + 5) >> 8;
    if (n < lowest_estimate) n = lowest_estimate;  // only e = 1 gives -39
    const layout::ScaleStep& step = layout::scale_steps.of[-n + 38];
    t.of[e] = {step.factor, step.divisor, step.check, step.placed, 132 - e - step.exponent_offset, n};
  }
  return t;
}();

// scale_by_power_of_ten(|x|, -n) as v * 2^44, then real_times_ten when v < 1.
//
// The scaling is scale_with_step's, and its result is rounded and placed in one go. With W
// the working significand before normalising, s = 1 when W lacks bit 47 (the normalising
// shift), and E = e + offset - s, scale_with_step keeps M = ((W << s) + 128) >> 8 with the
// exponent E (or M / 2 and E + 1 after a carry, when M is 2^40: the same value), and
// v * 2^44 = M << (E - 124). That is ((W << s) + 128) & ~255 moved right 132 - E places, or
// (W + (128 >> s)) & ~(255 >> s) moved right 132 - e - offset: `to_fixed`, from 0 to 8
// since v lies between 0.1 and 10 (exponent byte 125 to 132).
inline Scaled scale_into_one_to_ten(layout::Word x) noexcept {
  const ExponentScale& scale = exponent_scales.of[layout::exponent(x)];
  // 10^-n is at most 10^38 and v lies between 0.1 and 10: it neither overflows nor underflows.
  // layout::significand, moved up and down past the bits above 47, which are ignored.
  const std::uint64_t m = (x << 16 >> 24) | hidden_bit;
  std::uint64_t result =
      static_cast<std::uint64_t>((static_cast<layout::uint128>(m) * scale.factor) >> layout::scale_shift);
  const std::uint64_t remainder = (m << 41) - result * scale.divisor;  // modulo 2^64, exact
  result += (remainder >= scale.divisor) & scale.check;
  const std::uint64_t working = result << scale.placed;
  const std::uint64_t unit = std::uint64_t{128} << (working >> 47);  // 256 >> s
  const std::uint64_t fixed = ((working + unit / 2) & (0 - unit)) >> scale.to_fixed;

  // v < 1: real_times_ten, taken without a branch as the two cases come about equally
  // often. 10 * v is exact in the fixed form (below 2^52); rounded half up to 40 significant
  // bits, it keeps the bits from its top down to bit b - 40 (b its bit width, 45 to 48 for
  // 1 <= 10v < 10): the same bits as real_times_ten's rounding at the eighth round bit. Bit
  // 40 changes no bit width but that of a zero, whose unit it keeps at 2.
  const std::uint64_t ten_fixed = fixed * 10;
  const int dropped = std::bit_width(ten_fixed | std::uint64_t{1} << 40) - 40;
  const std::uint64_t ten_unit = std::uint64_t{1} << dropped;
  const std::uint64_t ten_rounded = (ten_fixed + ten_unit / 2) & (0 - ten_unit);
  // All ones below one, else 0 (fixed < 2^48: the difference's sign bit is the test).
  const std::uint64_t below_one =
      static_cast<std::uint64_t>(static_cast<std::int64_t>(fixed - (std::uint64_t{1} << fraction_bits)) >> 63);
  return {select(below_one, ten_rounded, fixed), scale.n + static_cast<int>(static_cast<std::int64_t>(below_one))};
}

// ---------------------------------------------------------------------------------------
// The 17-column text
// ---------------------------------------------------------------------------------------

// Characters gathered in a word, the first character in the lowest byte, stored with one
// write.
inline void store_word(char* at, std::uint64_t chars) noexcept {
  if constexpr (std::endian::native == std::endian::big) chars = __builtin_bswap64(chars);
  std::memcpy(at, &chars, 8);
}

inline void store_half_word(char* at, std::uint32_t chars) noexcept {
  if constexpr (std::endian::native == std::endian::big) chars = __builtin_bswap32(chars);
  std::memcpy(at, &chars, 4);
}

inline constexpr std::uint64_t ten_to_the_ten = 10000000000, ten_to_the_eleven = 100000000000;

// The 17-column form, which both programs and the dump show, on its own path: sign, d1,
// ".", d2 to d11, "E", the exponent's sign and two digits. With K = 11 known, the rounding
// at the top is floor(v * 10^10 + 1/2): one product, no division by ten. The text after
// the sign comes as three pieces for overlapping stores, in place of the general layout's
// 16-byte word and its shifts; each piece of the head and the tail is one table load.
struct SeventeenColumns {
  std::uint32_t head;    // d1 "." d2 d3
  std::uint64_t digits;  // d4 to d11
  std::uint32_t tail;    // "E", the exponent's sign and two digits
};

// d1 "." d2 d3 for each d1 d2 d3 from 000 to 999.
struct Heads {
  std::uint32_t of[1000];
};
inline constexpr Heads heads = [] {
  Heads t{};
  for (std::uint32_t i = 0; i < 1000; ++i)
    t.of[i] = ('0' + i / 100) | std::uint32_t{'.'} << 8 | ('0' + i / 10 % 10) << 16 | ('0' + i % 10) << 24;
  return t;
}();

// "E", the sign and two digits for each exponent from -39 to 39 (-39 only before the
// carry of the rounding, 39 never: the largest value is below 10^39).
inline constexpr int lowest_exponent = -39;
struct Tails {
  std::uint32_t of[79];
};
inline constexpr Tails tails = [] {
  Tails t{};
  for (int k = lowest_exponent; k <= -lowest_exponent; ++k) {
    const std::uint32_t e = static_cast<std::uint32_t>(k >= 0 ? k : -k);
    t.of[k - lowest_exponent] = 'E' | static_cast<std::uint32_t>(k >= 0 ? '+' : '-') << 8 | ('0' + e / 10) << 16 |
                                ('0' + e % 10) << 24;
  }
  return t;
}();

// Two numbers below 10^4 in the 32-bit lanes of w (the first in the low lane) as their eight
// digits, the first digit in the lowest byte. Each split of a lane puts the quotient q in
// its low half and the remainder above it: q | (a - 100 q) << 16 is (a << 16) - q * (100 *
// 2^16 - 1), one product in place of a product, a subtraction, a shift and an or.
constexpr std::uint64_t four_digit_lanes_chars(std::uint64_t w) noexcept {
  // a / 100 as (a * 5243) >> 19 and a / 10 as (a * 103) >> 10 (5243 = ceil(2^19 / 100),
  // 103 = ceil(2^10 / 10)): exact for every a below 10^4 and 100 (real_to_text.cpp checks
  // them in full), and no lane spills into the next: 10^4 * 5243 < 2^32, 100 * 103 < 2^16.
  static_assert(std::uint64_t{10000} * 5243 < (std::uint64_t{1} << 32) && 100 * 103 < (1 << 16));
  const std::uint64_t hundreds = ((w * 5243) >> 19) & 0x0000007F0000007F;
  w = (w << 16) - hundreds * (100 * 65536 - 1);
  const std::uint64_t tens = ((w * 103) >> 10) & 0x000F000F000F000F;
  w = (w << 8) - tens * (10 * 256 - 1);
  return w + 0x3030303030303030;  // '0' in every byte
}

// The eight digits d4 to d11 of d < 10^11 as characters: d / 10^8 and d / 10^4 both come
// straight from d, so the two lanes need no division in turn.
constexpr std::uint64_t low_eight_digit_chars(std::uint64_t d) noexcept {
  const std::uint64_t above_eight = d / 100000000, above_four = d / 10000;
  return four_digit_lanes_chars((above_four - above_eight * 10000) | (d - above_four * 10000) << 32);
}

inline SeventeenColumns seventeen_columns(layout::Word w) noexcept {
  const Scaled v = scale_into_one_to_ten(w);
  constexpr std::uint64_t half = std::uint64_t{1} << (fraction_bits - 1);
  std::uint64_t d =
      static_cast<std::uint64_t>((static_cast<layout::uint128>(v.fixed) * ten_to_the_ten + half) >> fraction_bits);
  // All eleven digits were 9 and rounded up: "1" and one more in the exponent.
  const bool carry = d == ten_to_the_eleven;
  d = carry ? ten_to_the_ten : d;
  return {heads.of[d / 100000000], low_eight_digit_chars(d), tails.of[v.exponent + carry - lowest_exponent]};
}

// The pieces at out, one store each: the head in bytes 0 to 3, the digits in 4 to 11, the
// tail in 12 to 15.
inline char* store_seventeen_columns(char* out, const SeventeenColumns& c) noexcept {
  store_half_word(out, c.head);
  store_word(out + 4, c.digits);
  store_half_word(out + 12, c.tail);
  return out + 16;
}

// The most bytes put_seventeen_columns_without_blank writes: "-" and the 16 columns after it.
inline constexpr std::size_t seventeen_columns_room = 17;

// format_real's 17-column text of w without its first column when that is the blank: "-" only
// for a set sign bit, then "d.ddddddddddE+dd". The bits of w above the six bytes are ignored:
// a caller may pass the two bytes after a record there. Writes nothing before out nor past
// the text's end; returns that end.
inline char* put_seventeen_columns_without_blank(layout::Word w, char* out) noexcept {
  // "-" first, which a value without the sign bit then writes over.
  out[0] = '-';
  return store_seventeen_columns(out + (layout::is_negative(w) ? 1 : 0), seventeen_columns(w));
}

}  // namespace real48::to_text
