// SPDX-License-Identifier: MIT
// The float fields' numbers both ways with integer arithmetic alone, for builds whose C++
// library has no floating std::to_chars and std::from_chars (libc++ 13) or whose long double
// is not the 10-byte format: exact big-integer conversions, slow but the same text on every
// machine. float_text.cpp uses them under RECORDS_PORTABLE_FLOAT_TEXT, and for float80 where
// long double is another format; the tests hold them to the native conversions.
//
// A finite float is M * 2^Q with an integer M below 2^P (P = 24, 53, 64 significand bits).
//   To text: the exact decimal values of the float and of the two midpoints to its
//   neighbours; the shortest decimal strictly between them (or on one, when M is even, since
//   reading rounds a tie to even) is the text, the one nearer the float when two are.
//   From text (float_text_portable_read.cpp): the decimal D * 10^k exactly as a big quotient
//   with P + 2 or more bits and a sticky remainder, rounded once to nearest, ties to even.
#include <algorithm>
#include <cstring>

#include "records/big_integer.h"
#include "records/float_text.h"

namespace records {
namespace {

using exact::Big;
using exact::u128;

// "e", the sign and at least two digits of the exponent.
char* put_exponent(char* p, long exponent, std::size_t magnitude) noexcept {
  *p++ = 'e';
  *p++ = exponent < 0 ? '-' : '+';
  char reversed[8];
  int count = 0;
  std::size_t m = magnitude;
  do {
    reversed[count++] = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m != 0);
  if (count < 2) reversed[count++] = '0';
  while (count > 0) *p++ = reversed[--count];
  return p;
}

// The length of the fixed form of n digits whose first stands at 10^exponent.
std::size_t fixed_length(std::size_t n, long exponent, std::size_t magnitude) noexcept {
  if (exponent < 0) return 2 + (magnitude - 1) + n;  // "0." zeros digits
  if (static_cast<std::size_t>(exponent) + 1 >= n) return static_cast<std::size_t>(exponent) + 1;
  return n + 1;
}

// The fixed form of a value of 1 or more.
char* put_fixed(char* p, const char* digits, std::size_t n, std::size_t e, const char* integer_digits,
                std::size_t integer_length) noexcept {
  if (e + 1 >= n) {
    if (integer_digits != nullptr && integer_length == e + 1) {
      std::memcpy(p, integer_digits, integer_length);
      return p + integer_length;
    }
    std::memcpy(p, digits, n);
    std::memset(p + n, '0', e + 1 - n);
    return p + e + 1;
  }
  std::memcpy(p, digits, e + 1);
  p += e + 1;
  *p++ = '.';
  std::memcpy(p, digits + e + 1, n - e - 1);
  return p + (n - e - 1);
}

// (a + b) against c.
int compare_sum(const Big& a, const Big& b, const Big& c) noexcept {
  static thread_local Big sum;
  assign(sum, a);
  add(sum, b);
  return compare(sum, c);
}

// The state of the digit generation: v = r / s, the midpoints to the neighbours at
// v - mminus / s and v + mplus / s; even: M is even, so a text on a midpoint counts.
struct Generator {
  Big r, s, mplus, mminus, twice;
  bool even;
};

// r, s, mplus and mminus of M * 2^Q; scale 2 when the neighbour below is half as far.
void start_generator(Generator& g, std::uint64_t m, int q, int scale) noexcept {
  if (q >= 0) {
    g.r.set(m);
    g.r.shift_left(static_cast<std::size_t>(q + scale));
    g.s.set(u128{1} << scale);
    g.mplus.set(1);
    g.mplus.shift_left(static_cast<std::size_t>(q + scale - 1));
    g.mminus.set(1);
    g.mminus.shift_left(static_cast<std::size_t>(q));
  } else {
    g.r.set(u128{m} << scale);
    g.s.set(1);
    g.s.shift_left(static_cast<std::size_t>(scale - q));
    g.mplus.set(u128{1} << (scale - 1));
    g.mminus.set(1);
  }
}

// Scales by 10^-k for the k with 10^(k-1) <= v < 10^k, and returns that k.
int scale_to_first_digit(Generator& g, std::uint64_t m, int q) noexcept {
  // k from log10(2) ~ 1233 / 4096, then made exact below.
  int bits = 0;
  for (std::uint64_t t = m; t != 0; t >>= 1) ++bits;
  const int binary_exponent = bits - 1 + q;
  int k = binary_exponent >= 0 ? (binary_exponent * 1233) >> 12 : -((-binary_exponent * 1233 + 4095) >> 12);
  // 10^|k| once, then each small number times it (a big power times a few limbs is cheap).
  static thread_local Big power, product;
  power.set(1);
  power.multiply_by_power_of_ten(static_cast<std::size_t>(k >= 0 ? k : -k));
  Big* const scaled[3] = {&g.r, &g.mplus, &g.mminus};
  for (std::size_t i = 0; i < (k >= 0 ? 1u : 3u); ++i) {
    Big& n = k >= 0 ? g.s : *scaled[i];
    multiply(product, power, n);
    assign(n, product);
  }
  // The high bound below one, just: (r + mplus) / s < 1 (<= 1 when ties count).
  while (g.even ? compare_sum(g.r, g.mplus, g.s) > 0 : compare_sum(g.r, g.mplus, g.s) >= 0) {
    g.s.multiply(10);
    ++k;
  }
  while (true) {
    assign(g.twice, g.r);
    add(g.twice, g.mplus);
    g.twice.multiply(10);
    if (g.even ? compare(g.twice, g.s) > 0 : compare(g.twice, g.s) >= 0) break;
    g.r.multiply(10);
    g.mplus.multiply(10);
    g.mminus.multiply(10);
    --k;
  }
  return k;
}

// The last digit d: both bounds in reach, the nearer, an exact half to the even digit.
int last_digit(Generator& g, int d, bool low, bool high) noexcept {
  if (low && high) {
    assign(g.twice, g.r);
    add(g.twice, g.r);
    const int half = compare(g.twice, g.s);
    if (half > 0 || (half == 0 && d % 2 == 1)) ++d;
  } else if (high) {
    ++d;
  }
  return d;
}

// The digits, up to the first within reach of a bound; returns their count, trailing zeros dropped.
std::size_t generate_digits(Generator& g, char (&digits)[32]) noexcept {
  std::size_t n = 0;
  while (n < sizeof digits) {
    g.r.multiply(10);
    g.mplus.multiply(10);
    g.mminus.multiply(10);
    int d = 0;
    while (compare(g.r, g.s) >= 0) {
      subtract(g.r, g.s);
      ++d;
    }
    const int to_low = compare(g.r, g.mminus);
    const bool low = g.even ? to_low <= 0 : to_low < 0;
    const int to_high = compare_sum(g.r, g.mplus, g.s);
    const bool high = g.even ? to_high >= 0 : to_high > 0;
    if (!low && !high) {
      digits[n++] = static_cast<char>('0' + d);
      continue;
    }
    digits[n++] = static_cast<char>('0' + last_digit(g, d, low, high));
    break;
  }
  while (n > 1 && digits[n - 1] == '0') --n;
  return n;
}

// The decimal digits of M * 2^Q for 0 <= Q < 64; returns their count.
std::size_t integer_text(std::uint64_t m, int q, char (&integer)[40]) noexcept {
  u128 v = u128{m} << q;
  char reversed[40];
  std::size_t length = 0;
  do {
    reversed[length++] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  for (std::size_t i = 0; i < length; ++i) integer[i] = reversed[length - 1 - i];
  return length;
}

// The shortest text of M * 2^Q (M > 0) by the free-format digit generation of Steele and
// White as Burger and Dybvig state it: v = r / s, the midpoints to the neighbours at
// v - mminus / s and v + mplus / s; lower_gap_halved: M is the smallest significand of a
// binade above the lowest, so the neighbour below is half as far as the one above. A text on
// a midpoint reads back as this float when M is even (ties to even), so then the bounds count.
char* put_shortest(char* p, bool negative, std::uint64_t m, int q, bool lower_gap_halved) noexcept {
  static thread_local Generator g;
  g.even = (m & 1) == 0;
  start_generator(g, m, q, lower_gap_halved ? 2 : 1);  // r and s doubled once more for the halved gap
  const int k = scale_to_first_digit(g, m, q);
  char digits[32];
  const std::size_t n = generate_digits(g, digits);
  // An integer float has its own digits in the fixed form (as printf's %.0f gives them).
  char integer[40];
  const std::size_t integer_length = q >= 0 && q < 64 ? integer_text(m, q, integer) : 0;
  return put_plain_decimal(p, negative, digits, n, k - 1, integer_length ? integer : nullptr, integer_length);
}

}  // namespace

// The plain form of std::to_chars: fixed or scientific, whichever is shorter, fixed on a tie.
// digits[0..n) the significant digits (no leading or trailing zero), exponent that of the
// first; integer_digits, when the fixed form of an integer is taken, the value's own digits.
char* put_plain_decimal(char* p, bool negative, const char* digits, std::size_t n, long exponent,
                const char* integer_digits, std::size_t integer_length) noexcept {
  if (negative) *p++ = '-';
  const std::size_t magnitude = static_cast<std::size_t>(exponent < 0 ? -exponent : exponent);
  const std::size_t scientific = n + (n > 1 ? 1 : 0) + 2 +
                                 (magnitude < 10     ? 2
                                  : magnitude < 100  ? 2
                                  : magnitude < 1000 ? 3
                                                     : 4);
  if (scientific < fixed_length(n, exponent, magnitude)) {
    *p++ = digits[0];
    if (n > 1) {
      *p++ = '.';
      std::memcpy(p, digits + 1, n - 1);
      p += n - 1;
    }
    return put_exponent(p, exponent, magnitude);
  }
  if (exponent < 0) {
    *p++ = '0';
    *p++ = '.';
    std::memset(p, '0', magnitude - 1);
    p += magnitude - 1;
    std::memcpy(p, digits, n);
    return p + n;
  }
  return put_fixed(p, digits, n, static_cast<std::size_t>(exponent), integer_digits, integer_length);
}

namespace {

// An IEEE binary number of FractionBits fraction bits and a bias, given by its bits: the
// specials as the spellings say, zero, or the shortest text of M * 2^Q.
template <typename Bits, int FractionBits, int Bias>
char* put_ieee(char* p, Bits bits, char* (*put_nan)(char*, Bits) noexcept) noexcept {
  const IeeeParts x = ieee_parts<Bits, FractionBits, Bias>(bits);
  if (x.not_a_number_or_infinity) {
    if (x.fraction != 0) return put_nan(p, bits);
    std::memcpy(p, x.negative ? "-inf" : "inf", x.negative ? 4 : 3);
    return p + (x.negative ? 4 : 3);
  }
  if (x.m == 0) {
    if (x.negative) *p++ = '-';
    *p++ = '0';
    return p;
  }
  return put_shortest(p, x.negative, x.m, x.q, x.lower_gap_halved);
}

}  // namespace

char* portable_put_float32(char* p, float value) noexcept {
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return put_ieee<std::uint32_t, 23, 127>(p, bits, put_float32_nan);
}

char* portable_put_float64(char* p, double value) noexcept {
  std::uint64_t bits;
  std::memcpy(&bits, &value, 8);
  return put_ieee<std::uint64_t, 52, 1023>(p, bits, put_float64_nan);
}

char* portable_put_float80(char* p, Extended x) noexcept {
  if (char* special = put_float80_special(p, x)) return special;
  if (x.significand == 0) {  // zero (an unnormal or pseudo-denormal never gets here)
    if (x.negative) *p++ = '-';
    *p++ = '0';
    return p;
  }
  const int q = (x.exponent == 0 ? 1 : static_cast<int>(x.exponent)) - 16383 - 63;
  return put_shortest(p, x.negative, x.significand, q,
                      x.significand == std::uint64_t{1} << 63 && x.exponent > 1);
}

}  // namespace records
