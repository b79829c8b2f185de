// SPDX-License-Identifier: MIT
// float80 numbers to their shortest text and back with 128-bit integer arithmetic: a power of
// ten to 128 bits (float80_powers.h, and an exact 10^r for the step between two entries),
// one product, and a check that the product's error cannot change the result. When the check
// cannot prove it (a bound or a tie within the error, a few cases in 2^60 of random patterns,
// and the values no 128-bit product reaches), the exact big-integer code takes over: the text
// and the bits are always those of the exact conversions.
//
// To text (the interval method of Schubfach): v = M * 2^Q reads back from every decimal
// strictly between the midpoints to its neighbours (on one too when M is even: ties to even).
// With 10^k <= 2^Q < 10^(k+1), v * 10^-(k+1) = c' has the gap g' = 2^Q * 10^-(k+1) in
// [0.1, 1) and c' < 2^64. The interval [c' - g'/2, c' + g'/2] (the lower half halved above a
// power of two) holds at most one integer, and then that integer is the shortest text
// (trailing zeros dropped); otherwise one of s = floor(10 c') and s + 1 lies in it at the next
// digit, the nearer to 10 c' when both do. c', g' are held with 64 fraction bits and an error
// below 4 units; every comparison is decided only when its margin is larger than that error.
#include <array>
#include <cstring>

#include "records/big_integer.h"
#include "records/float80_powers.h"
#include "records/float_text.h"

namespace records {
namespace {

using exact::u128;

constexpr std::uint64_t integer_bit = std::uint64_t{1} << 63;

int leading_zeros(u128 n) noexcept {
  const auto high = static_cast<std::uint64_t>(n >> 64);
  return high != 0 ? __builtin_clzll(high) : 64 + __builtin_clzll(static_cast<std::uint64_t>(n));
}

// A 256-bit product.
struct Wide {
  u128 high, low;
};

Wide multiply_wide(u128 a, u128 b) noexcept {
  const auto a1 = static_cast<std::uint64_t>(a >> 64), a0 = static_cast<std::uint64_t>(a);
  const auto b1 = static_cast<std::uint64_t>(b >> 64), b0 = static_cast<std::uint64_t>(b);
  const u128 p00 = u128{a0} * b0, p01 = u128{a0} * b1, p10 = u128{a1} * b0, p11 = u128{a1} * b1;
  const u128 middle = (p00 >> 64) + static_cast<std::uint64_t>(p01) + static_cast<std::uint64_t>(p10);
  return {p11 + (p01 >> 64) + (p10 >> 64) + (middle >> 64), middle << 64 | static_cast<std::uint64_t>(p00)};
}

// 10^e as significand * 2^binary_exponent, 2^127 <= significand < 2^128, truncated:
// significand <= 10^e / 2^binary_exponent < significand + 3, and exact for 0 <= e <= 55
// (5^55 still fits in 128 bits, and both factors are exact there).
struct Power {
  u128 significand;
  int binary_exponent;
};

constexpr std::array<u128, float80_powers::step> small_powers = [] {
  std::array<u128, float80_powers::step> powers{};
  u128 power = 1;
  for (u128& p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}();

bool power_of_ten(int e, Power& out) noexcept {
  using namespace float80_powers;
  const int i = (e >= 0 ? e : e - (step - 1)) / step;  // floor(e / step)
  if (i < first || i > last) return false;
  const float80_powers::Power& entry = table[i - first];
  const u128 base = u128{entry.high} << 64 | entry.low;
  const int r = e - step * i;
  if (r == 0) {
    out = {base, entry.binary_exponent};
    return true;
  }
  // base (error below 1) times the exact 10^r moved up to its top bit: below 1 more from
  // the base's error times a factor under 2, below 1 from cutting the product to 128 bits.
  const int z = leading_zeros(small_powers[static_cast<std::size_t>(r)]);
  const Wide product = multiply_wide(base, small_powers[static_cast<std::size_t>(r)] << z);
  if (product.high >> 127)
    out = {product.high, entry.binary_exponent - z + 128};
  else
    out = {product.high << 1 | product.low >> 127, entry.binary_exponent - z + 127};
  return true;
}

// floor(q * log10(2)), exact for |q| <= 16450 and more (checked by the tests over the range).
int floor_log10_pow2(int q) noexcept {
  return static_cast<int>((static_cast<std::int64_t>(q) * 1292913986) >> 32);
}

// The decimal digits of n (> 0) at out; returns their count.
std::size_t put_digits(char* out, std::uint64_t n) noexcept {
  static constexpr char pairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char reversed[20];
  std::size_t end = sizeof reversed;
  while (n >= 100) {
    const std::size_t pair = static_cast<std::size_t>(n % 100) * 2;
    n /= 100;
    reversed[--end] = pairs[pair + 1];
    reversed[--end] = pairs[pair];
  }
  if (n >= 10) {
    reversed[--end] = pairs[n * 2 + 1];
    reversed[--end] = pairs[n * 2];
  } else {
    reversed[--end] = static_cast<char>('0' + n);
  }
  const std::size_t count = sizeof reversed - end;
  std::memcpy(out, reversed + end, count);
  return count;
}

// The decimal digits of n (> 0) at out, 19 at a time from the right; returns their count.
std::size_t put_integer_digits(char* out, u128 n) noexcept {
  constexpr std::uint64_t nineteen = 10000000000000000000u;
  std::uint64_t parts[3];
  std::size_t count = 0;
  while (n >> 64) {
    parts[count++] = static_cast<std::uint64_t>(n % nineteen);
    n /= nineteen;
  }
  std::size_t length = put_digits(out, static_cast<std::uint64_t>(n));
  while (count > 0) {
    std::uint64_t part = parts[--count];
    for (int i = 18; i >= 0; --i, part /= 10) out[length + static_cast<std::size_t>(i)] = static_cast<char>('0' + part % 10);
    length += 19;
  }
  return length;
}

// The shortest decimal of a float80 number: digits (a multiple of ten's trailing zeros not
// yet dropped) times 10^exponent.
struct Decimal {
  std::uint64_t head;  // the digits but the last, or all of them when last < 0
  int last;            // the last digit, or -1
  int exponent;        // of the last digit written
};

// c, h (the half gap above) and l (below) at 10^-(k+1), with 64 fraction bits: true values in
// [c, c + 4), [h, h + 2), [l, l + 2) units of 2^-64. False when the error could decide.
bool choose_decimal(u128 c, u128 h, u128 l, int k, Decimal& out) noexcept {
  constexpr std::uint64_t all = ~std::uint64_t{0};
  // The largest integer T <= c + h: known when c + h (error below 6) is not within 6 units of
  // an integer, and then T < c + h strictly, so an open or closed upper end is the same.
  const u128 upper = c + h;
  const auto upper_fraction = static_cast<std::uint64_t>(upper);
  if (upper_fraction == 0 || upper_fraction > all - 6) return false;
  const u128 ten_level = upper >> 64;
  if (ten_level >> 64) return false;  // 2^64 and more: no 64-bit head
  const u128 ten_fixed = ten_level << 64, lower = c - l;  // c - l lies in (lower - 2, lower + 4)
  if (ten_fixed >= lower + 4) {
    out = {static_cast<std::uint64_t>(ten_level), -1, k + 1};
    return true;
  }
  if (ten_fixed + 2 > lower) return false;
  // No integer in reach: the next digit. 10 c = s + f with f in [fraction, fraction + 40).
  const auto head = static_cast<std::uint64_t>(c >> 64);
  const u128 tenfold = u128{static_cast<std::uint64_t>(c)} * 10;
  const auto digit = static_cast<int>(tenfold >> 64);
  const auto fraction = static_cast<std::uint64_t>(tenfold);
  if (fraction > all - 40) return false;  // 10 c may have reached s + 1
  const u128 l10 = l * 10, h10 = h * 10, f = fraction;  // 10 l in [l10, l10 + 20), 10 h alike
  const u128 one = u128{1} << 64;
  // s in the interval: 10 l > f; s + 1 in it: 10 h > 1 - f (each strictly, or surely not).
  bool low_in;
  if (l10 > f + 40)
    low_in = true;
  else if (l10 + 20 <= f)
    low_in = false;
  else
    return false;
  bool high_in;
  if (h10 > one - f)
    high_in = true;
  else if (h10 + 60 <= one - f)
    high_in = false;
  else
    return false;
  int chosen;
  if (low_in && high_in) {
    if (f + 40 <= one / 2)
      chosen = digit;
    else if (f > one / 2)
      chosen = digit + 1;
    else
      return false;  // within the error of a tie
  } else if (low_in) {
    chosen = digit;
  } else if (high_in) {
    chosen = digit + 1;
  } else {
    return false;  // the interval (narrower than one above a power of two) holds no digit here
  }
  if (chosen == 10 || (head == 0 && chosen == 0)) return false;  // a multiple of ten: not here
  out = head == 0 ? Decimal{static_cast<std::uint64_t>(chosen), -1, k}
                  : Decimal{head, chosen, k};
  return true;
}

// Whether put_plain_decimal takes the scientific form for n digits, the first at 10^exponent >= 0.
bool scientific_is_shorter(std::size_t n, long exponent) noexcept {
  const std::size_t scientific = n + (n > 1 ? 1 : 0) + 2 + (exponent < 100 ? 2 : exponent < 1000 ? 3 : 4);
  const auto integer_length = static_cast<std::size_t>(exponent) + 1;
  return scientific < (integer_length >= n ? integer_length : n + 1);
}

}  // namespace

char* fast_put_float80(char* p, Extended x) noexcept {
  const std::uint64_t m = x.significand;
  const int q = (x.exponent == 0 ? 1 : static_cast<int>(x.exponent)) - 16383 - 63;
  if (m == 0) return nullptr;
  const int k = floor_log10_pow2(q);
  Power ten;
  if (!power_of_ten(-(k + 1), ten)) return nullptr;
  // g' = 2^Q * 10^-(k+1) in [0.1, 1) puts Q + binary_exponent in [-131, -128]: c' = M * 10^-(k+1)
  // * 2^Q with 64 fraction bits is the 192-bit product M * significand shifted right by 64..67.
  const int shift = -(q + ten.binary_exponent) - 64;
  if (shift < 64 || shift > 67) return nullptr;
  const u128 low = u128{m} * static_cast<std::uint64_t>(ten.significand),
             high = u128{m} * static_cast<std::uint64_t>(ten.significand >> 64);
  const u128 c = (high + (low >> 64)) >> (shift - 64);
  const u128 h = ten.significand >> (shift + 1);
  const bool lower_gap_halved = m == integer_bit && x.exponent > 1;
  const u128 l = lower_gap_halved ? ten.significand >> (shift + 2) : h;
  Decimal d;
  if (!choose_decimal(c, h, l, k, d)) return nullptr;
  char digits[24];
  std::size_t n = put_digits(digits, d.head);
  if (d.last >= 0) digits[n++] = static_cast<char>('0' + d.last);
  long exponent = d.exponent + static_cast<long>(n) - 1;  // of the first digit
  while (n > 1 && digits[n - 1] == '0') --n;
  // Integers from 2^63 to 2^127 written in the fixed form keep their own digits (as printf's
  // %.0f), as the exact code writes them.
  char integer[40];
  std::size_t integer_length = 0;
  if (q >= 0 && q < 64 && !scientific_is_shorter(n, exponent))
    integer_length = put_integer_digits(integer, u128{m} << q);
  return put_plain_decimal(p, x.negative, digits, n, exponent, integer_length ? integer : nullptr,
                           integer_length);
}

char* put_float80(char* p, Extended x) noexcept {
  if (char* special = put_float80_special(p, x)) return special;
  if (char* fast = fast_put_float80(p, x)) return fast;
  return portable_put_float80(p, x);
}

// From text: w * 10^e for w of at most 21 digits (below 2^70), w moved up to its top bit
// times 10^e's 128 bits: a 256-bit product whose top 64 bits are the significand, its error
// below 3 w < 2^130 (2^131 once moved up a bit). Rounded to nearest unless the bits below the
// significand lie within that error of a half; exact, so ties to even, for 10^0 .. 10^55.
bool fast_parse_float80(const DecimalSyntax& d, Extended& x) noexcept {
  if (d.zero) {
    x = {d.negative, 0, 0};
    return true;
  }
  if (d.magnitude > 4932 || d.magnitude < -4932) return false;  // near or past the range's ends
  const std::string_view text = d.number;
  std::size_t pos = text.empty() || text[0] != '-' ? 0 : 1;
  u128 w = 0;
  int significant = 0;
  long exponent = 0;
  bool point = false;
  for (; pos < text.size(); ++pos) {
    const char ch = text[pos];
    if (ch == '.') {
      point = true;
      continue;
    }
    if (ch == 'e' || ch == 'E') break;
    const int digit = ch - '0';
    if (significant == 0 && digit == 0) {
      if (point) --exponent;
    } else if (significant < 21) {
      w = w * 10 + static_cast<unsigned>(digit);
      ++significant;
      if (point) --exponent;
    } else {
      if (digit != 0) return false;  // more digits than 128 bits hold exactly: the exact reader
      if (!point) ++exponent;
    }
  }
  if (pos < text.size()) {
    ++pos;
    const bool negative = text[pos] == '-';
    if (text[pos] == '-' || text[pos] == '+') ++pos;
    long written = 0;
    for (; pos < text.size() && written < 100000; ++pos) written = written * 10 + (text[pos] - '0');
    exponent += negative ? -written : written;
  }
  if (exponent < -100000 || exponent > 100000) return false;
  Power ten;
  if (!power_of_ten(static_cast<int>(exponent), ten)) return false;
  const int z = leading_zeros(w);
  Wide product = multiply_wide(w << z, ten.significand);
  int moved = 0;
  if (!(product.high >> 127)) {
    product.high = product.high << 1 | product.low >> 127;
    product.low <<= 1;
    moved = 1;
  }
  std::uint64_t significand = static_cast<std::uint64_t>(product.high >> 64);
  const auto rest = static_cast<std::uint64_t>(product.high);  // the next 64 bits
  bool up;
  if (exponent >= 0 && exponent <= 55) {
    up = rest > integer_bit || (rest == integer_bit && (product.low != 0 || (significand & 1)));
  } else {
    if (rest >= integer_bit - 8 && rest <= integer_bit) return false;  // 2^131 is 8 of rest's units
    up = rest > integer_bit;
  }
  int biased = 192 + ten.binary_exponent - z - moved + 16383 + 63;
  if (up && ++significand == 0) {
    significand = integer_bit;
    ++biased;
  }
  if (biased < 1 || biased > 0x7FFE) return false;  // subnormal or past the largest: the exact reader
  x = {d.negative, static_cast<std::uint16_t>(biased), significand};
  return true;
}

}  // namespace records
