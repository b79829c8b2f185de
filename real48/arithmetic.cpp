// SPDX-License-Identifier: MIT
// Real48 arithmetic on 48-bit working significands: the significand in bits 47 to 8 and
// eight round bits below it. Every operation rounds once, to nearest, ties away from zero.
#include <bit>

#include "real48/powers.h"

namespace real48 {

namespace layout {

namespace {

// |x| - |y| for |x| > |y|, with the sign of x. The difference is formed as
// floor(m(x) * 2^23 - m(y) * 2^(23 - d)): m(x) * 2^23 < 2^63 fits, and cutting below an
// integer unit never moves a rounding decision that lies at bit 1 or above.
Word subtract_magnitudes(Word x, Word y) noexcept {
  constexpr int guard = 23;
  const int d = exponent(x) - exponent(y);
  // d >= 42: |y| < 2^(e(x) - 170), under half a unit even of the binade below x.
  if (d >= 42) return x;
  std::uint64_t lower = significand(y);
  if (d <= guard) {
    lower <<= guard - d;
  } else {
    const int cut = d - guard;
    lower = (lower + (std::uint64_t{1} << cut) - 1) >> cut;  // ceiling: the floor of the difference
  }
  const std::uint64_t difference = (significand(x) << guard) - lower;
  if (difference == 0) return zero;
  const int width = std::bit_width(difference);
  int e = exponent(x) - guard + (width - 40);
  std::uint64_t m;
  if (width <= 40) {
    m = difference << (40 - width);
  } else {
    const int shift = width - 40;
    m = (difference >> shift) + ((difference >> (shift - 1)) & 1);
    if (m == (hidden_bit << 1)) {
      m = hidden_bit;
      ++e;
    }
  }
  if (e <= 0) return zero;
  return make(is_negative(x), e, m);
}

// The quotient floor(m(x) * 2^41 / m(y)), 42 bits, normalised to a working significand and
// rounded.
Word finish_quotient(bool negative, int exponent, std::uint64_t quotient) noexcept {
  // Below 2^47 (m(x) < m(y)) one more place: written without a branch, as the two
  // cases come equally often.
  const int short_by_one = (quotient << 6) < bit47 ? 1 : 0;
  return finish_result(negative, exponent - short_by_one, quotient << (6 + short_by_one));
}

Word divide_by_power_of_ten(Word x, int n) noexcept {
  if (is_zero(x)) return zero;
  const Word power = power_word(n);
  const std::uint64_t dividend = significand(x);
  const std::uint64_t divisor = significand(power);
  std::uint64_t quotient = static_cast<std::uint64_t>(
      (static_cast<uint128>(dividend) * power_reciprocals.of[n]) >> (reciprocal_bits - 41));
  // The remainder is below 2 * m(p) < 2^41, so arithmetic modulo 2^64 gives it exactly.
  const std::uint64_t remainder = (dividend << 41) - quotient * divisor;
  if (remainder >= divisor) ++quotient;
  return finish_quotient(is_negative(x), exponent(x) - exponent(power) + exponent_bias, quotient);
}

}  // namespace

Word add(Word x, Word y) noexcept {
  if (is_zero(y)) return x;
  if (is_zero(x)) return y;
  Word large = x, small = y;
  if (exponent(large) < exponent(small) ||
      (exponent(large) == exponent(small) && significand(large) < significand(small))) {
    large = y;
    small = x;
  }
  if (is_negative(large) != is_negative(small)) return subtract_magnitudes(large, small);
  const int d = exponent(large) - exponent(small);
  // d >= 41: the smaller operand is less than half a unit in the larger one's last place.
  if (d >= 41) return large;
  std::uint64_t total = (significand(large) << 8) + ((significand(small) << 8) >> d);
  int e = exponent(large);
  if (total >= bit48) {
    total >>= 1;
    ++e;
  }
  return finish_result(is_negative(large), e, total);
}

Word multiply(Word x, Word y) noexcept {
  if (is_zero(x) || is_zero(y)) return zero;
  // The top 48 bits of (m(x) * 2^8) * (m(y) * 2^8), that is floor(m(x) * m(y) / 2^32).
  const std::uint64_t product =
      static_cast<std::uint64_t>((static_cast<uint128>(significand(x)) * significand(y)) >> 32);
  const int short_by_one = product < bit47 ? 1 : 0;  // 2^46 <= P < 2^48; no branch
  // + 1: a product of two significands of 1 to 2 lies in 1 to 4, bit 47 standing for 2.
  return finish_result(is_negative(x) != is_negative(y),
                       exponent(x) + exponent(y) - exponent_bias + 1 - short_by_one, product << short_by_one);
}

Word divide(Word x, Word y) noexcept {
  if (is_zero(y)) return overflow;
  if (is_zero(x)) return zero;
  const std::uint64_t dividend = significand(x);
  const std::uint64_t divisor = significand(y);
  // floor(m(x) * 2^41 / m(y)) in two exact steps, 23 bits and then 18: m(x) * 2^23 and
  // the remainder (below m(y) < 2^40) times 2^18 both stay under 2^64. Same quotient as
  // the bit-by-bit restoring division.
  const std::uint64_t high = dividend << 23;
  const std::uint64_t remainder = (high % divisor) << 18;
  const std::uint64_t quotient = ((high / divisor) << 18) + remainder / divisor;
  return finish_quotient(is_negative(x) != is_negative(y), exponent(x) - exponent(y) + exponent_bias,
                         quotient);
}

Word power_of_ten(int n) noexcept { return power_word(n); }

Word scale_by_power_of_ten(Word x, int k) noexcept {
  if (k < -38 || k > 38) return overflow;
  if (k >= 0) return multiply(x, power_word(k));
  return divide_by_power_of_ten(x, -k);
}

}  // namespace layout

namespace {
std::optional<Real48> result_of(layout::Word w) noexcept {
  if (w & layout::overflow) return std::nullopt;
  return layout::to_real(w);
}
}  // namespace

std::optional<Real48> real_times_ten(Real48 x) noexcept {
  return result_of(layout::times_ten(layout::to_word(x)));
}

std::optional<Real48> real_add(Real48 x, Real48 y) noexcept {
  return result_of(layout::add(layout::to_word(x), layout::to_word(y)));
}

std::optional<Real48> real_multiply(Real48 x, Real48 y) noexcept {
  return result_of(layout::multiply(layout::to_word(x), layout::to_word(y)));
}

std::optional<Real48> real_divide(Real48 x, Real48 y) noexcept {
  return result_of(layout::divide(layout::to_word(x), layout::to_word(y)));
}

Real48 real_from_integer(std::int32_t a) noexcept {
  const bool negative = a < 0;
  const std::uint32_t magnitude =
      negative ? 0u - static_cast<std::uint32_t>(a) : static_cast<std::uint32_t>(a);
  return layout::to_real(layout::from_integer(negative, magnitude));
}

const Real48 power_of_ten_table[10] = {
    layout::power_table[0], layout::power_table[1], layout::power_table[2], layout::power_table[3],
    layout::power_table[4], layout::power_table[5], layout::power_table[6], layout::power_table[7],
    layout::power_table[8], layout::power_table[9],
};
static_assert(sizeof power_of_ten_table == sizeof layout::power_table);

Real48 power_of_ten(int n) noexcept {
  if (n < 0) n = 0;
  if (n > 38) n = 38;
  return layout::to_real(layout::power_of_ten(n));
}

std::optional<Real48> scale_by_power_of_ten(Real48 x, int k) noexcept {
  return result_of(layout::scale_by_power_of_ten(layout::to_word(x), k));
}

}  // namespace real48
