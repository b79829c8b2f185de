// SPDX-License-Identifier: MIT
// Binary floating-point numbers to their shortest text (float80, float64 and float32), and
// float80 back from text, with 128-bit integer arithmetic: a power of ten to 128 bits
// (float80_powers.h: every one of float64's range, and for the rest an entry of 10^(20 i)
// times an exact 10^r), one product, and a check that the product's error cannot change the
// result. When the check cannot prove it (a bound or a tie within the error, a few cases in
// 2^60 of random patterns; a power of two whose interval holds no digit at the last place,
// about 1 in 100 of them; the values no 128-bit product reaches), the exact code takes over:
// the big-integer conversions for float80, std::to_chars for float64 and float32. The text
// and the bits are always those of the exact conversions.
//
// To text (the interval method of Schubfach): v = M * 2^Q, 0 < M < 2^64 (M below 2^24, 2^53
// or 2^64 as the width has it), reads back from every decimal strictly between the midpoints
// to its neighbours (on one too when M is even: ties to even). With 10^k <= 2^Q < 10^(k+1),
// v * 10^-(k+1) = c' has the gap g' = 2^Q * 10^-(k+1) in [0.1, 1) and c' = M g' < M < 2^64,
// whatever the width. The interval [c' - g'/2, c' + g'/2] (the lower half halved above a
// power of two) holds at most one integer, and then that integer is the shortest text
// (trailing zeros dropped); otherwise one of s = floor(10 c') and s + 1 lies in it at the
// next digit (always for a full interval, 10 g' >= 1), the nearer to 10 c' when both do.
// c', g' are held with 64 fraction bits and an error below 4 units (the bound is worked out
// for any M below 2^64 where c' is made); every comparison is decided only when its margin
// is larger than that error.
#include <array>
#include <bit>
#include <cstring>

#include "records/big_integer.h"
#include "records/decimal_digits.h"
#include "records/float_text.h"

#ifndef RECORDS_EXACT_FLOAT80
#include "records/float80_powers.h"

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
// (5^55 still fits in 128 bits, and both factors are exact there; the direct table's entries
// are themselves truncated, their error below 1).
struct Power {
  u128 significand;
  int binary_exponent;
};

constexpr std::array<std::uint64_t, float80_powers::step> small_powers = [] {
  std::array<std::uint64_t, float80_powers::step> powers{};
  std::uint64_t power = 1;
  for (std::uint64_t& p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}();

bool power_of_ten(int e, Power& out) noexcept {
  using namespace float80_powers;
  if (e >= direct_first && e <= direct_last) {  // float64's range: every power in the table
    const float80_powers::Power& entry = direct[e - direct_first];
    out = {u128{entry.high} << 64 | entry.low, entry.binary_exponent};
    return true;
  }
  const int i = (e >= 0 ? e : e - (step - 1)) / step;  // floor(e / step)
  if (i < first || i > last) return false;
  const float80_powers::Power& entry = table[i - first];
  const u128 base = u128{entry.high} << 64 | entry.low;
  const int r = e - step * i;
  if (r == 0) {
    out = {base, entry.binary_exponent};
    return true;
  }
  // base (error below 1) times the exact 10^r moved up to its top bit, a 192-bit product cut
  // to 128: below 1 more from the base's error times a factor under 2, below 1 from the cut.
  const int z = __builtin_clzll(small_powers[static_cast<std::size_t>(r)]);
  const std::uint64_t factor = small_powers[static_cast<std::size_t>(r)] << z;
  const u128 low = u128{static_cast<std::uint64_t>(base)} * factor;
  const u128 high = u128{static_cast<std::uint64_t>(base >> 64)} * factor + (low >> 64);  // the top 128 bits
  if (high >> 127)
    out = {high, entry.binary_exponent - z + 64};
  else
    out = {high << 1 | static_cast<std::uint64_t>(low) >> 63, entry.binary_exponent - z + 63};
  return true;
}

// floor(q * log10(2)), exact for |q| <= 16450 and more (checked by the tests over the range).
int floor_log10_pow2(int q) noexcept {
  return static_cast<int>((static_cast<std::int64_t>(q) * 1292913986) >> 32);
}

using digits::pairs;

// Four digits of n < 10000 at out, leading zeros included.
void put_four(char* out, std::uint32_t n) noexcept {
  std::memcpy(out, pairs + 2 * (n / 100), 2);
  std::memcpy(out + 2, pairs + 2 * (n % 100), 2);
}

// The number of decimal digits of n (none for 0).
std::size_t digit_count(std::uint64_t n) noexcept { return static_cast<std::size_t>(digits::count(n)); }

// The eight decimal places of n < 10^8 as digit values, one a byte in memory order (the
// first digit in the lowest byte on a little-endian machine).
std::uint64_t eight_digits(std::uint32_t n) noexcept {
  std::uint64_t x = digits::eight_lanes(n);
  if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
  return x;
}

// The twenty decimal places of n at all[0..20), leading zeros included: four, then two
// independent groups of eight; returns the index of the first significant one.
std::size_t put_twenty(char* all, std::uint64_t n) noexcept {
  constexpr std::uint64_t zeros = 0x3030303030303030;
  const std::uint64_t top = n / 10000000000000000u, rest = n % 10000000000000000u;
  put_four(all, static_cast<std::uint32_t>(top));
  const std::uint64_t upper = eight_digits(static_cast<std::uint32_t>(rest / 100000000)) | zeros,
                      lower = eight_digits(static_cast<std::uint32_t>(rest % 100000000)) | zeros;
  std::memcpy(all + 4, &upper, 8);
  std::memcpy(all + 12, &lower, 8);
  return 20 - digit_count(n);
}

// The end of digits[..end) once its trailing zeros are gone, eight places at a time; at
// least one digit before end is not zero, and the eight bytes before any place are readable.
std::size_t drop_trailing_zeros(const char* digits, std::size_t end) noexcept {
  for (;;) {
    std::uint64_t word;
    std::memcpy(&word, digits + end - 8, 8);
    word ^= 0x3030303030303030;  // a '0' becomes a zero byte
    if (word != 0) {
      const int zero_bytes = std::endian::native == std::endian::little ? __builtin_clzll(word) / 8
                                                                         : __builtin_ctzll(word) / 8;
      return end - static_cast<std::size_t>(zero_bytes);
    }
    end -= 8;
  }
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
  char all[24];
  const std::size_t first = put_twenty(all, static_cast<std::uint64_t>(n));
  std::size_t length = 20 - first;
  std::memcpy(out, all + first, length);
  while (count > 0) {
    put_twenty(all, parts[--count]);
    std::memcpy(out + length, all + 1, 19);
    length += 19;
  }
  return length;
}

// A number to write: v = M * 2^Q with 0 < M < 2^64 (64 significant bits at most: float80's,
// float64's 53, float32's 24); lower_gap_halved when M is the least significand of a binade
// above the lowest, so the neighbour below is half as far as the one above.
struct Binary {
  bool negative;
  std::uint64_t m;
  int q;
  bool lower_gap_halved;
};

// The shortest decimal of a number: digits (a multiple of ten's trailing zeros not
// yet dropped) times 10^exponent.
struct Decimal {
  std::uint64_t head;  // the digits but the last, or all of them when last < 0
  int last;            // the last digit, or -1
  int exponent;        // of the last digit written
};

// The same choice when c, h and l are exact (a power of ten of 10^0 .. 10^55 and no bit cut
// off, as for most values from 2^-28 to 2^63): the ends count when M is even, a tie goes to
// the even digit.
Decimal choose_exactly(u128 c, u128 h, u128 l, int k, bool even) noexcept {
  const u128 upper = c + h, lower = c - l, one = u128{1} << 64;
  // The largest integer in reach of the upper end, and whether it is in reach of the lower.
  u128 ten_level = upper >> 64;
  if (static_cast<std::uint64_t>(upper) == 0 && !even) --ten_level;
  const u128 ten_fixed = ten_level << 64;
  if (ten_level != 0 && (ten_fixed > lower || (ten_fixed == lower && even)))
    return {static_cast<std::uint64_t>(ten_level), -1, k + 1};
  const auto head = static_cast<std::uint64_t>(c >> 64);
  const u128 tenfold = u128{static_cast<std::uint64_t>(c)} * 10;
  const auto digit = static_cast<int>(tenfold >> 64);
  const u128 f = static_cast<std::uint64_t>(tenfold), l10 = l * 10, h10 = h * 10;
  const bool low_in = l10 > f || (l10 == f && even), high_in = h10 > one - f || (h10 == one - f && even);
  int chosen = -1;
  if (low_in && high_in)
    chosen = f < one / 2 || (f == one / 2 && digit % 2 == 0) ? digit : digit + 1;
  else if (low_in)
    chosen = digit;
  else if (high_in)
    chosen = digit + 1;
  if (chosen < 0 || chosen == 10 || (head == 0 && chosen == 0)) return {0, -1, 0};  // not here: none
  return head == 0 ? Decimal{static_cast<std::uint64_t>(chosen), -1, k} : Decimal{head, chosen, k};
}

// Whether a margin (a difference of two 128-bit fixed-point values, well below 2^126 either
// way, taken as a two's complement number) is at least `least`.
bool at_least(u128 margin, std::uint64_t least) noexcept { return ((margin - least) >> 127) == 0; }

// c (its integer part c_integer, its fraction c_fraction), h (the half gap above) and l (below)
// at 10^-(k+1), with 64 fraction bits: true values in [c, c + 4), [h, h + 2), [l, l + 2) units
// of 2^-64, h and l below 2^63 (g' < 1). False when the error could decide. Every outcome is
// worked out and the answer picked at the end, so that the one branch left (the check's
// failure, rare) is predictable whatever the numbers; each test is a margin against a range.
bool choose_decimal(std::uint64_t c_integer, std::uint64_t c_fraction, std::uint64_t h, std::uint64_t l, int k,
                    Decimal& out) noexcept {
  constexpr std::uint64_t all = ~std::uint64_t{0};
  const u128 c = u128{c_integer} << 64 | c_fraction;
  // The largest integer T <= c + h: known when c + h (error below 6) is not within 6 units of
  // an integer, and then T < c + h strictly, so an open or closed upper end is the same.
  const u128 upper = c + h;
  const auto upper_fraction = static_cast<std::uint64_t>(upper);
  const auto ten_level = static_cast<std::uint64_t>(upper >> 64);
  bool unproven = (upper_fraction - 1 > all - 7) | (ten_level < c_integer);  // 2^64: no head
  // T - (c - l), the true one within (-4, 2) of it: T in reach from 4 on, surely not from -2
  // down, open between.
  const u128 reach = (u128{ten_level} << 64) - (c - l);
  const bool in_reach = (ten_level != 0) & at_least(reach, 4);
  const bool reach_open = reach + 1 < 5;
  // No integer in reach: the next digit. 10 c = s + f with f in [fraction, fraction + 40); 10 l
  // in [l10, l10 + 20), 10 h alike. s is in the interval when 10 l > f: surely from a margin
  // 10 l - f of 41 on, surely not from -20 down; s + 1 when 10 h > 1 - f: a margin
  // 10 h + f - 1 of 1 on, surely not from -60 down.
  const u128 tenfold = u128{c_fraction} * 10;
  const auto digit = static_cast<int>(tenfold >> 64);
  const auto fraction = static_cast<std::uint64_t>(tenfold);
  const u128 low_margin = u128{l} * 10 - fraction, high_margin = u128{h} * 10 + fraction - (u128{1} << 64);
  const bool low_in = at_least(low_margin, 41), high_in = at_least(high_margin, 1);
  const bool low_open = low_margin + 19 < 60, high_open = high_margin + 59 < 60;
  // Both in: the nearer, unless within the error of a tie (f within (1/2 - 40, 1/2]); neither:
  // the interval (narrower than one above a power of two) holds no digit here.
  const std::uint64_t half = std::uint64_t{1} << 63;
  const bool up = high_in & (!low_in | (fraction > half));
  const int chosen = digit + (up ? 1 : 0);
  const bool digit_unproven = (fraction > all - 40) | low_open | high_open | (low_in & high_in & (fraction - (half - 39) < 40)) |
                              (!low_in & !high_in) | (chosen == 10) |
                              ((c_integer == 0) & (chosen == 0));  // a multiple of ten: not here
  unproven |= reach_open | ((!in_reach) & digit_unproven);
  if (unproven) return false;
  out = in_reach ? Decimal{ten_level, -1, k + 1} : Decimal{c_integer, chosen, k};
  return true;
}

// Whether put_plain_decimal takes the scientific form for n digits, the first at 10^exponent.
bool scientific_is_shorter(std::size_t n, long exponent) noexcept {
  const auto magnitude = static_cast<std::size_t>(exponent < 0 ? -exponent : exponent);
  const std::size_t exponent_digits = 2 + (magnitude >= 100 ? 1 : 0) + (magnitude >= 1000 ? 1 : 0);
  const std::size_t scientific = n + (n > 1 ? 1 : 0) + 2 + exponent_digits;
  const std::size_t whole = magnitude + 1 >= n ? magnitude + 1 : n + 1;
  const std::size_t fixed = exponent < 0 ? 2 + (magnitude - 1) + n : whole;
  return scientific < fixed;
}

// "e", the sign and two to four digits of the exponent.
char* put_exponent(char* p, long exponent) noexcept {
  *p++ = 'e';
  *p++ = exponent < 0 ? '-' : '+';
  const auto magnitude = static_cast<std::uint32_t>(exponent < 0 ? -exponent : exponent);
  if (magnitude >= 1000) {
    put_four(p, magnitude);
    return p + 4;
  }
  *p = static_cast<char>('0' + magnitude / 100);  // kept from 100 on
  p += magnitude >= 100 ? 1 : 0;
  std::memcpy(p, pairs + 2 * (magnitude % 100), 2);
  return p + 2;
}

// put_plain_decimal's scientific form, with one fixed-size copy of the digits: the caller's
// float_text_room and the 24 readable bytes after digits[0] leave room for it.
char* put_scientific(char* p, bool negative, const char* digits, std::size_t n, long exponent) noexcept {
  *p = '-';
  p += negative ? 1 : 0;
  p[0] = digits[0];
  p[1] = '.';
  std::memcpy(p + 2, digits + 1, 24);
  p += n > 1 ? n + 1 : 1;
  return put_exponent(p, exponent);
}

// put_plain_decimal's fixed form, where scientific_is_shorter said no, with fixed-size copies
// (the caller's float_text_room and the 24 readable bytes after each digit leave room):
// then "0." takes at most three zeros, and an integer at most five zeros after its digits.
char* put_fixed(char* p, bool negative, const char* digits, std::size_t n, long exponent) noexcept {
  *p = '-';
  p += negative ? 1 : 0;
  if (exponent < 0) {
    std::memcpy(p, "0.000000", 8);
    std::memcpy(p + 1 - exponent, digits, 24);
    return p + 1 - exponent + n;
  }
  const auto e = static_cast<std::size_t>(exponent);
  std::memcpy(p, digits, 24);
  if (e + 1 >= n) {
    std::memcpy(p + n, "00000000", 8);
    return p + e + 1;
  }
  p[e + 1] = '.';
  std::memcpy(p + e + 2, digits + e + 1, 24);
  return p + n + 1;
}

// A decimal of a head below 10^16 (every float32 and float64, and many float80 numbers) as
// put_plain_decimal writes it, with its digits laid out in registers and stored once: no load
// waits for the stores before it. Little-endian only (a place's byte is its index). m and q
// the number's own M * 2^Q: an integer of 2^Q, Q from 0 to 63, keeps its own digits in the
// fixed form (as printf's %.0f), as the exact code writes them.
char* put_short_decimal(char* p, bool negative, Decimal d, std::uint64_t m, int q) noexcept {
  const auto upper = static_cast<std::uint32_t>(d.head / 100000000), lower = static_cast<std::uint32_t>(d.head % 100000000);
  const auto count = static_cast<int>(digit_count(d.head));  // 0 when the last digit is the only one
  // The head's digit values from the first significant one in byte 0 (no bytes at all for 0),
  // then the last digit: in the word while it has room, as the seventeenth place otherwise.
  u128 w = (eight_digits(upper) | u128{eight_digits(lower)} << 64) >> ((8 * (16 - count)) & 127);
  const int total = count + (d.last >= 0 ? 1 : 0);
  const auto last = static_cast<std::uint64_t>(d.last >= 0 ? d.last : 0);
  if (count < 16) w |= u128{last} << (8 * count);
  const std::uint64_t seventeenth = count == 16 ? last : 0;
  // The significant digits end at the last place not zero.
  const int high_zeros = static_cast<std::uint64_t>(w >> 64) != 0
                             ? __builtin_clzll(static_cast<std::uint64_t>(w >> 64))
                             : 64 + __builtin_clzll(static_cast<std::uint64_t>(w));
  const auto n = static_cast<std::size_t>(seventeenth != 0 ? 17 : 16 - high_zeros / 8);
  const long exponent = d.exponent + total - 1;  // of the first digit
  constexpr u128 zeros = u128{0x3030303030303030} << 64 | 0x3030303030303030;
  const u128 text = w + zeros;
  const char sixteenth = static_cast<char>('0' + static_cast<int>(w >> 120));
  *p = '-';
  p += negative ? 1 : 0;
  const bool scientific = scientific_is_shorter(n, exponent);
  if (!scientific && exponent < 0) {  // "0.", at most three zeros, the digits
    std::memcpy(p, "0.000000", 8);
    char* const digits = p + 1 - exponent;
    std::memcpy(digits, &text, 16);
    digits[16] = static_cast<char>('0' + seventeenth);
    return digits + n;
  }
  if (!scientific && static_cast<std::size_t>(exponent) + 1 >= n) {  // an integer: at most five zeros more
    if (q >= 0 && q < 64) {
      char integer[40];
      const std::size_t length = put_integer_digits(integer, u128{m} << q);
      if (length == static_cast<std::size_t>(exponent) + 1) {
        std::memcpy(p, integer, length);
        return p + length;
      }
    }
    std::memcpy(p + 16, "00000000", 8);
    std::memcpy(p, &text, 16);
    p[16] = static_cast<char>('0' + seventeenth);
    return p + exponent + 1;
  }
  // A point after the first digit (scientific) or inside the digits (fixed): places from it on
  // move up one.
  if (scientific) {
    const u128 laid = (text & 0xFF) | u128{'.'} << 8 | (text >> 8) << 16;
    std::memcpy(p, &laid, 16);
    p[16] = sixteenth;
    p[17] = static_cast<char>('0' + seventeenth);
    return put_exponent(p + (n > 1 ? n + 1 : 1), exponent);
  }
  const int point = static_cast<int>(exponent) + 1;  // 1 .. 16
  if (point < 16) {
    const u128 below = text & ((u128{1} << (8 * point)) - 1);
    const u128 moved = (text >> (8 * point) << 8) << (8 * point);
    const u128 laid = below | u128{'.'} << (8 * point) | moved;
    std::memcpy(p, &laid, 16);
    p[16] = sixteenth;
  } else {
    std::memcpy(p, &text, 16);
    p[16] = '.';
  }
  p[17] = static_cast<char>('0' + seventeenth);
  return p + n + 1;
}

// Integers v = M * 2^Q for Q = 0 to 60 (below 2^124 for every M < 2^64) in exact integers:
// their midpoints are integers or halves, often multiples of a power of ten for the smaller Q,
// on which the product's error would leave the choice open. The same choice as
// choose_decimal at 10^(k+1) and 10^k, in quarters; nullptr where the interval holds no
// multiple of 10^k either.
char* put_integer_value(char* p, Binary x) noexcept {
  const int q = x.q;
  const u128 v = u128{x.m} << q;
  const bool even = (x.m & 1) == 0;
  const u128 upper = 4 * v + (u128{2} << q), lower = 4 * v - (x.lower_gap_halved ? u128{1} << q : u128{2} << q);
  const int k = floor_log10_pow2(q);
  const std::uint64_t unit = small_powers[static_cast<std::size_t>(k)];
  const u128 ten = u128{unit} * 10;
  auto within = [&](u128 t) { return even ? 4 * t >= lower && 4 * t <= upper : 4 * t > lower && 4 * t < upper; };
  u128 chosen = upper / (4 * ten) * ten;  // the largest multiple of 10^(k+1) at or below the upper end
  if (!within(chosen) && !within(chosen -= ten)) {
    const u128 below = v / unit * unit, above = below + unit;
    const bool low_in = within(below), high_in = within(above);
    if (low_in && high_in)
      chosen = v - below < above - v || (v - below == above - v && (below / unit) % 2 == 0) ? below : above;
    else if (low_in || high_in)
      chosen = low_in ? below : above;
    else
      return nullptr;
  }
  char digits[40], integer[40];
  std::size_t n = put_integer_digits(digits, chosen);
  const long exponent = static_cast<long>(n) - 1;
  while (n > 1 && digits[n - 1] == '0') --n;
  const std::size_t integer_length = put_integer_digits(integer, v);
  return put_plain_decimal(p, x.negative, digits, n, exponent, integer, integer_length);
}

// The shortest text of x, or nullptr where the check cannot prove it. Nothing here asks more
// of M than M < 2^64: a float32 or float64 significand is a narrower M with its own gaps.
char* put_binary(char* p, bool negative, std::uint64_t m, int q, bool lower_gap_halved) noexcept {
  const Binary x{negative, m, q, lower_gap_halved};
  if (q >= 0 && q <= 3) return put_integer_value(p, x);
  const int k = floor_log10_pow2(q);
  Power ten;
  if (-(k + 1) >= float80_powers::direct_first && -(k + 1) <= float80_powers::direct_last) {
    const float80_powers::Power& entry = float80_powers::direct[-(k + 1) - float80_powers::direct_first];
    ten = {u128{entry.high} << 64 | entry.low, entry.binary_exponent};  // no call for float64's range
  } else if (!power_of_ten(-(k + 1), ten)) {
    return nullptr;
  }
  // g' = 2^Q * 10^-(k+1) in [0.1, 1) puts Q + binary_exponent in [-131, -128]: c' = M * 10^-(k+1)
  // * 2^Q with 64 fraction bits is the 192-bit product M * significand shifted right by 64..67.
  // Its error: the power's (below 3 units of 2^binary_exponent) times M * 2^Q is below
  // 3 M 2^-shift < 3 units of 2^-64 for M < 2^64 (a narrower M does better: 3 2^-11 for 53
  // bits), and the cut adds below 1: c' lies in [c, c + 4) for every width.
  const int shift = -(q + ten.binary_exponent) - 64;
  if (shift < 64 || shift > 67) return nullptr;
  const u128 low = u128{m} * static_cast<std::uint64_t>(ten.significand),
             high = u128{m} * static_cast<std::uint64_t>(ten.significand >> 64);
  const u128 top = high + (low >> 64);
  const int below = shift - 64;  // 0 .. 3
  const auto top_high = static_cast<std::uint64_t>(top >> 64), top_low = static_cast<std::uint64_t>(top);
  const std::uint64_t c_integer = top_high >> below, c_fraction = top_low >> below | (top_high << 1) << (63 - below);
  // g'/2 = (significand + t) 2^-(shift + 1) with t < 3: h and l are below it by less than 2,
  // whatever M; shift + 1 > 64 leaves them in the significand's upper half.
  const auto upper_half = static_cast<std::uint64_t>(ten.significand >> 64);
  const std::uint64_t h = upper_half >> (shift - 63);
  const std::uint64_t l = x.lower_gap_halved ? upper_half >> (shift - 62) : h;
  // The check first: where it proves the choice, the choice is right whether c, h and l are
  // exact or not. It leaves open the ties and the ends that fall on a decimal, which happen
  // where they are exact: a power of ten of 10^0 .. 10^55 (a negative one never is) and no
  // bit cut off (below bits of top, the significand's low half and 1 or 2 bits more).
  Decimal d;
  if (!choose_decimal(c_integer, c_fraction, h, l, k, d)) {
    const int cut = x.lower_gap_halved ? shift - 62 : shift - 63;
    const auto e = static_cast<unsigned>(-(k + 1));
    const bool exact = e <= 55 && static_cast<std::uint64_t>(low) == 0 &&
                       (top_low & ((std::uint64_t{1} << below) - 1)) == 0 &&
                       static_cast<std::uint64_t>(ten.significand) == 0 &&
                       (upper_half & ((std::uint64_t{1} << cut) - 1)) == 0;
    if (!exact) return q >= 0 && q <= 60 ? put_integer_value(p, x) : nullptr;
    d = choose_exactly(u128{c_integer} << 64 | c_fraction, h, l, k, (m & 1) == 0);
    if (d.head == 0) return nullptr;
  }
  if (std::endian::native == std::endian::little && d.head < 10000000000000000u)
    return put_short_decimal(p, x.negative, d, m, q);
  // 8 bytes before the digits for drop_trailing_zeros, 20 places and a last digit, and room to
  // copy 24 bytes from any digit.
  char buffer[56] = {};
  char* const all = buffer + 8;
  const std::size_t first = put_twenty(all, d.head);
  std::size_t end = 20;
  all[end] = static_cast<char>('0' + d.last);
  end += d.last >= 0 ? 1 : 0;
  const long exponent = d.exponent + static_cast<long>(end - first) - 1;  // of the first digit
  end = drop_trailing_zeros(all, end);
  const char* const digits = all + first;
  const std::size_t n = end - first;
  if (scientific_is_shorter(n, exponent)) return put_scientific(p, x.negative, digits, n, exponent);
  // Integers of 2^Q with Q below 64 written in the fixed form keep their own digits (as
  // printf's %.0f), as the exact code writes them.
  if (q >= 0 && q < 64) {
    char integer[40];
    const std::size_t integer_length = put_integer_digits(integer, u128{m} << q);
    return put_plain_decimal(p, x.negative, digits, n, exponent, integer, integer_length);
  }
  return put_fixed(p, x.negative, digits, n, exponent);
}

// An IEEE binary number of FractionBits fraction bits and a bias, by its bits: zero, or
// put_binary's text; nullptr for infinity (and NaN, which the callers take first).
template <typename Bits, int FractionBits, int Bias>
char* put_ieee_number(char* p, Bits bits) noexcept {
  const IeeeParts x = ieee_parts<Bits, FractionBits, Bias>(bits);
  if (x.not_a_number_or_infinity) return nullptr;
  if (x.m == 0) {
    p[0] = '-';
    p += x.negative ? 1 : 0;
    *p++ = '0';
    return p;
  }
  return put_binary(p, x.negative, x.m, x.q, x.lower_gap_halved);
}

}  // namespace

char* fast_put_float80(char* p, Extended x) noexcept {
  if (x.significand == 0) return nullptr;
  const int q = (x.exponent == 0 ? 1 : static_cast<int>(x.exponent)) - 16383 - 63;
  return put_binary(p, x.negative, x.significand, q, x.significand == integer_bit && x.exponent > 1);
}

char* fast_put_float32(char* p, float value) noexcept {
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return put_ieee_number<std::uint32_t, 23, 127>(p, bits);
}

char* fast_put_float64(char* p, double value) noexcept {
  std::uint64_t bits;
  std::memcpy(&bits, &value, 8);
  return put_ieee_number<std::uint64_t, 52, 1023>(p, bits);
}

char* put_float80(char* p, Extended x) noexcept {
  if (char* special = put_float80_special(p, x)) return special;
  if (char* fast = fast_put_float80(p, x)) return fast;
  return portable_put_float80(p, x);
}

namespace {

// The text's decimal number as w * 10^exponent, in one pass that takes only what
// check_decimal takes (a sign, digits with one point, an exponent) and no more than 38
// significant digits; false on anything else, which the exact readers then judge.
struct DecimalNumber {
  bool negative, zero;
  u128 w;
  long exponent;
};

// Eight ASCII digits at p as their number, if all eight are digits (little-endian loads; a
// big-endian machine takes the digits one by one).
bool take_eight_digits(const char* p, std::uint64_t& value) noexcept {
  if constexpr (std::endian::native != std::endian::little) {
    return false;
  } else {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    // Each byte 0x30..0x39: its high nibble 3, and adding 6 leaves it below 0x40.
    if ((((v & 0xF0F0F0F0F0F0F0F0) | (((v + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4))) !=
        0x3333333333333333)
      return false;
    v -= 0x3030303030303030;
    v = v * 10 + (v >> 8);  // pairs of digits in the even bytes
    value = (((v & 0x000000FF000000FF) * (100 + (std::uint64_t{1000000} << 32))) +
             (((v >> 16) & 0x000000FF000000FF) * (1 + (std::uint64_t{10000} << 32)))) >>
            32;
    return true;
  }
}

bool read_decimal_number(std::string_view text, DecimalNumber& out) noexcept {
  if (text.empty() || text.size() > float_text_limit) return false;
  std::size_t pos = 0;
  out.negative = text[0] == '-';
  if (text[0] == '-' || text[0] == '+') pos = 1;
  std::uint64_t head = 0;  // the first 19 significant digits; w takes them on from the 20th
  u128 w = 0;
  int significant = 0;
  std::size_t digits = 0;
  long exponent = 0;
  bool point = false;
  for (; pos < text.size(); ++pos) {
    std::uint64_t eight;
    if (significant > 0 && significant <= 11 && pos + 8 <= text.size() && take_eight_digits(text.data() + pos, eight)) {
      head = head * 100000000 + eight;
      significant += 8;
      digits += 8;
      if (point) exponent -= 8;
      pos += 7;
      continue;
    }
    const char ch = text[pos];
    const auto digit = static_cast<unsigned>(ch - '0');
    if (digit > 9) {
      if (ch != '.' || point) break;
      point = true;
      continue;
    }
    ++digits;
    if (significant == 0 && digit == 0) {
      if (point) --exponent;
    } else if (significant < 19) {
      head = head * 10 + digit;
      ++significant;
      if (point) --exponent;
    } else if (significant < 38) {
      w = (significant == 19 ? u128{head} : w) * 10 + digit;
      ++significant;
      if (point) --exponent;
    } else {
      if (digit != 0) return false;  // more digits than 128 bits hold exactly: the exact reader
      if (!point) ++exponent;
    }
  }
  if (digits == 0) return false;
  if (pos < text.size()) {
    if (text[pos] != 'e' && text[pos] != 'E') return false;
    ++pos;
    const bool negative = pos < text.size() && text[pos] == '-';
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) ++pos;
    if (pos == text.size()) return false;
    long written = 0;
    for (; pos < text.size(); ++pos) {
      const auto digit = static_cast<unsigned>(text[pos] - '0');
      if (digit > 9 || written > 100000) return false;
      written = written * 10 + digit;
    }
    exponent += negative ? -written : written;
  }
  out.zero = significant == 0;
  out.w = significant <= 19 ? u128{head} : w;
  out.exponent = exponent;
  return true;
}

}  // namespace

// From text: w * 10^e for w of at most 38 digits (below 2^127), w moved up to its top bit
// times 10^e's 128 bits: a 256-bit product whose top 64 bits are the significand, its error
// below 3 w < 2^130 (2^131 once moved up a bit). Rounded to nearest unless the bits below the
// significand lie within that error of a half; exact, so ties to even, for 10^0 .. 10^55.
// (Texts of more digits are rare: the shortest text has at most 21, the fixed form of an
// integer below 2^127 at most 39.)
bool fast_parse_float80(std::string_view text, Extended& x) noexcept {
  DecimalNumber d;
  if (!read_decimal_number(text, d)) return false;
  if (d.zero) {
    x = {d.negative, 0, 0};
    return true;
  }
  const u128 w = d.w;
  const long exponent = d.exponent;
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

#else  // RECORDS_EXACT_FLOAT80
// A build that counts its bytes (the WebAssembly module) leaves the fast conversions and their
// table out: every float80 goes through the exact code, with the same texts and bits. The fast
// functions then prove nothing, as their contract allows.
namespace records {

char* fast_put_float80(char*, Extended) noexcept { return nullptr; }
char* fast_put_float32(char*, float) noexcept { return nullptr; }
char* fast_put_float64(char*, double) noexcept { return nullptr; }
bool fast_parse_float80(std::string_view, Extended&) noexcept { return false; }

char* put_float80(char* p, Extended x) noexcept { return portable_put_float80(p, x); }

}  // namespace records
#endif  // RECORDS_EXACT_FLOAT80
