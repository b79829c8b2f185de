// SPDX-License-Identifier: MIT
// The conversions as they stood before the digits came from one product and the fast
// paths of parse_real: a copy kept only for the sweep that pins the new code to it, bit for
// bit (conversion_sweep_test.cpp). Not a model: reference.cpp is the independent one.
#include "previous_conversions.h"

#include <bit>
#include <cstring>

#include "real48/layout.h"

namespace previous {

using namespace real48;

namespace to_text {

namespace {

constexpr int digit_count = 12;
constexpr int most_shown_digits = 11;

__extension__ typedef unsigned __int128 uint128;  // GCC and Clang: exact 64 x 64 products

// The digits being shown: digits past `length` (the end mark) read as '0'.
struct ShownDigits {
  char digits[digit_count];
  int length;
  int exponent;
};

char digit_at(const ShownDigits& s, int index) noexcept { return index < s.length ? s.digits[index] : '0'; }

// Rounds half up, in magnitude, to `kept` significant digits (0 to 11).
void round_to(ShownDigits& s, int kept) noexcept {
  const bool up = digit_at(s, kept) >= '5';
  s.length = kept;
  if (!up) return;
  while (s.length > 0 && s.digits[s.length - 1] == '9') --s.length;
  if (s.length == 0) {
    s.digits[0] = '1';
    s.length = 1;
    ++s.exponent;
    return;
  }
  ++s.digits[s.length - 1];
}

struct TextBuilder {
  RealText text{};
  void put(char c) noexcept { text.chars[text.length++] = c; }
};

}  // namespace

RealDigits real48_digits(Real48 x) noexcept {
  RealDigits result{};
  if (x.bytes[0] == 0) {
    for (char& d : result.digits) d = '0';
    return result;
  }
  // 77/256 = 0.30078 stands for log10(2) = 0.30103; the shift rounds towards minus
  // infinity, as an arithmetic shift of the 16-bit product does.
  const std::int16_t estimate = static_cast<std::int16_t>(77 * (x.bytes[0] - 128) + 5);
  int n = estimate >> 8;
  if (n < -38) n = -38;  // only e = 1 gives -39
  // The power is at most 10^38 and the result lies between 0.1 and 10: never a failure.
  layout::Word v = layout::scale_by_power_of_ten(layout::magnitude(layout::to_word(x)), -n);
  if (layout::exponent(v) < 129) {
    v = layout::times_ten(v);
    --n;
  }
  // v in [1, 10): exponent byte 129 to 132, so the shift is 0 to 3 places and `fixed` is
  // v with 44 fraction bits. Taking its integer part twelve times and multiplying the
  // rest by ten yields the decimal digits of floor(fixed * 10^11 / 2^44), which one
  // product gives at once: fixed * 10^11 < 2^48 * 2^37 fits 128 bits.
  const std::uint64_t fixed = (layout::significand(v) << 8) >> (132 - layout::exponent(v));
  std::uint64_t cut = static_cast<std::uint64_t>((static_cast<uint128>(fixed) * 100000000000ull) >> 44);
  for (int i = digit_count - 1; i >= 0; --i, cut /= 10) result.digits[i] = static_cast<char>('0' + cut % 10);
  result.exponent = static_cast<std::int16_t>(n);
  return result;
}

RealText format_real(Real48 x, std::int16_t form) noexcept {
  int f = form;
  if (f < -most_shown_digits) f = -most_shown_digits;
  if (f > most_shown_digits) f = most_shown_digits;

  const RealDigits raw = to_text::real48_digits(x);
  ShownDigits s{};
  for (int i = 0; i < digit_count; ++i) s.digits[i] = raw.digits[i];
  s.length = digit_count;
  s.exponent = raw.exponent;

  const bool negative = layout::is_negative(layout::to_word(x));
  TextBuilder out;
  if (f < 0) {
    const int shown = -f;
    round_to(s, shown);
    out.put(negative ? '-' : ' ');
    out.put(digit_at(s, 0));
    if (shown >= 2) {
      out.put('.');
      for (int i = 1; i < shown; ++i) out.put(digit_at(s, i));
    }
    out.put('E');
    out.put(s.exponent >= 0 ? '+' : '-');
    const int e = s.exponent >= 0 ? s.exponent : -s.exponent;  // at most 39
    out.put(static_cast<char>('0' + e / 10));
    out.put(static_cast<char>('0' + e % 10));
    return out.text;
  }

  const int decimals = f;
  const int significant = decimals + s.exponent + 1;
  if (significant < 0)
    s.length = 0;  // nothing significant is left: every digit reads '0'
  else
    round_to(s, significant > most_shown_digits ? most_shown_digits : significant);

  int next = 0;  // one reading position for the whole text
  if (negative) out.put('-');
  if (s.exponent < 0) {
    out.put('0');
  } else {
    for (int i = 0; i <= s.exponent; ++i) out.put(digit_at(s, next++));
  }
  if (decimals == 0) return out.text;
  out.put('.');
  int written = 0;
  if (s.exponent <= -2) {
    const int zeros = -s.exponent - 1;
    for (; written < zeros && written < decimals; ++written) out.put('0');
  }
  for (; written < decimals; ++written) out.put(digit_at(s, next++));
  return out.text;
}

}  // namespace to_text

namespace to_real {

namespace {

constexpr std::uint64_t exact_limit = std::uint64_t{1} << 40;  // integers below 2^40 are exact
constexpr std::uint32_t digit_limit = std::uint32_t{1} << 28;  // 16 * (2^28 - 1) + 15 < 2^32
constexpr int explicit_exponent_limit = 63;
constexpr int deepest_single_scale = -36;  // below this the scaling divides twice
// Any count of fraction digits above this already puts n below -74: one more byte of text
// can never bring it back, so the count saturates here instead of overflowing.
constexpr std::size_t fraction_count_cap = 1000;

bool is_digit(std::uint8_t c) noexcept { return c >= '0' && c <= '9'; }

int hex_value(std::uint8_t c) noexcept {
  if (is_digit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The digit accumulator. While the integer stays below 2^40, each real_times_ten and
// real_add of the chain is exact, so a plain 64-bit integer gives the same bits; the
// first digit that would reach 2^40 moves it to the rounded Real48 chain for good.
struct DigitAccumulator {
  std::uint64_t exact = 0;
  bool rounded = false;
  layout::Word value = layout::zero;
};

layout::Word real_from_exact(std::uint64_t a) noexcept {
  if (a == 0) return layout::zero;
  const int top = std::bit_width(a) - 1;
  return layout::make(false, 129 + top, a << (39 - top));
}

bool accumulate_digit(DigitAccumulator& acc, std::uint8_t digit) noexcept {
  if (!acc.rounded) {
    if (acc.exact * 10 + digit < exact_limit) {  // acc.exact < 2^40: no wrap-around
      acc.exact = acc.exact * 10 + digit;
      return true;
    }
    acc.value = real_from_exact(acc.exact);
    acc.rounded = true;
  }
  const layout::Word times_ten = layout::times_ten(acc.value);
  if (times_ten & layout::overflow) return false;
  const layout::Word sum = layout::add(times_ten, real_from_exact(digit));
  if (sum & layout::overflow) return false;
  acc.value = sum;
  return true;
}

layout::Word accumulated_value(const DigitAccumulator& acc) noexcept {
  return acc.rounded ? acc.value : real_from_exact(acc.exact);
}

// Takes the digits from pos on into acc and returns how many there were (at most
// `cap`), or -1 when the accumulated value overflows.
long take_digits(const std::uint8_t* text, std::size_t length, std::size_t& pos, DigitAccumulator& acc,
                 std::size_t cap) noexcept {
  std::size_t i = pos;  // a local position: stores through `pos` could alias the text
  std::size_t count = 0;
  if (!acc.rounded) {
    std::uint64_t exact = acc.exact;
    for (; i < length; ++i) {
      const unsigned digit = text[i] - unsigned{'0'};
      if (digit > 9 || exact * 10 + digit >= exact_limit) break;
      exact = exact * 10 + digit;
      ++count;
    }
    acc.exact = exact;
  }
  for (; i < length && is_digit(text[i]); ++i) {
    if (!accumulate_digit(acc, static_cast<std::uint8_t>(text[i] - '0'))) return -1;
    ++count;
  }
  pos = i;
  return static_cast<long>(count < cap ? count : cap);
}

// parse_exponent's steps; false for a failure.
inline bool read_exponent(const std::uint8_t* text, std::size_t length, ParsedExponent& out) noexcept {
  std::size_t pos = 0;
  if (pos == length) return false;
  bool minus = false;
  if (text[pos] == '+' || text[pos] == '-') {
    minus = text[pos] == '-';
    ++pos;
    if (pos == length) return false;
  }
  std::uint32_t v = 0;
  if (text[pos] == '$') {
    ++pos;
    if (pos == length) return false;
    for (int digit; pos < length && (digit = hex_value(text[pos])) >= 0; ++pos) {
      if (v >= digit_limit) return false;  // a ninth significant digit
      v = v * 16 + static_cast<std::uint32_t>(digit);
    }
    if (pos == length) {
      // Two's complement, negated after "-" with wrap-around: -$80000000 stays -2^31.
      const std::uint32_t bits = minus ? 0u - v : v;
      out = {static_cast<std::int32_t>(bits), pos};
      return true;
    }
  } else {
    for (; pos < length && is_digit(text[pos]); ++pos) {
      if (v >= digit_limit) return false;
      v = v * 10 + (text[pos] - '0');
    }
  }
  // At most 2^31 after "-", 2^31 - 1 otherwise. The sign is applied without a branch
  // (v ^ -1) + 1 = -v, since an exponent's sign is as unpredictable as the number's.
  constexpr std::uint32_t largest_positive = (std::uint32_t{1} << 31) - 1;
  const std::uint32_t negative = minus ? 1u : 0u;
  if (v > largest_positive + negative) return false;
  out = {static_cast<std::int32_t>((v ^ (0u - negative)) + negative), pos};
  return true;
}

// The mantissa of a number, its point ignored, and where it stopped.
struct Mantissa {
  layout::Word value;
  std::size_t pos;
  int fraction_digits;
  bool has_point;
  bool has_integer_digits;
};

// The common case in one pass: every mantissa digit into one 64-bit integer. When that
// integer stays below 2^40, every step of the digit chain was exact (each partial value is
// smaller than the whole), so the result is the chain's. 19 digits cannot wrap 64 bits; a
// longer or larger mantissa returns false and takes the chain step by step.
// Eight ASCII digits read as one little-endian word: all digits, and their value, in a few
// word operations instead of eight steps.
bool are_eight_digits(std::uint64_t v) noexcept {
  return (((v + 0x4646464646464646) | (v - 0x3030303030303030)) & 0x8080808080808080) == 0;
}

std::uint32_t eight_digits_value(std::uint64_t v) noexcept {
  v = ((v & 0x0F0F0F0F0F0F0F0F) * (256 * 10 + 1)) >> 8;      // pairs of digits
  v = ((v & 0x00FF00FF00FF00FF) * (65536 * 100 + 1)) >> 16;  // groups of four
  return static_cast<std::uint32_t>(((v & 0x0000FFFF0000FFFF) * (std::uint64_t{10000} << 32 | 1)) >> 32);
}

// The run of decimal digits from pos on, appended to `digits` (wrapping past 19 digits, which
// the caller rejects); pos ends after the run.
void take_decimal_run(const std::uint8_t* text, std::size_t length, std::size_t& pos,
                      std::uint64_t& digits) noexcept {
  std::size_t i = pos;
  std::uint64_t value = digits;
  for (std::uint64_t word; i + 8 <= length; i += 8) {
    std::memcpy(&word, text + i, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    if (!are_eight_digits(word)) break;
    value = value * 100000000 + eight_digits_value(word);
  }
  for (unsigned d; i < length && (d = text[i] - unsigned{'0'}) <= 9; ++i) value = value * 10 + d;
  pos = i;
  digits = value;
}

bool exact_mantissa(const std::uint8_t* text, std::size_t length, std::size_t pos, Mantissa& out) noexcept {
  constexpr std::size_t max_unwrapped_digits = 19;  // 10^19 < 2^64
  std::uint64_t digits = 0;
  const std::size_t start = pos;
  take_decimal_run(text, length, pos, digits);
  const std::size_t integer_digits = pos - start;
  std::size_t fraction_digits = 0;
  const bool has_point = pos < length && text[pos] == '.';
  if (has_point) {
    const std::size_t fraction_start = ++pos;
    take_decimal_run(text, length, pos, digits);
    fraction_digits = pos - fraction_start;
  }
  if (integer_digits + fraction_digits > max_unwrapped_digits || digits >= exact_limit) return false;
  out = {real_from_exact(digits), pos, static_cast<int>(fraction_digits), has_point, integer_digits > 0};
  return true;
}

// The digit chain step by step, for mantissas the exact pass cannot take; nullopt when the
// accumulated digits overflow.
std::optional<Mantissa> rounded_mantissa(const std::uint8_t* text, std::size_t length,
                                         std::size_t pos) noexcept {
  DigitAccumulator acc;
  const long integer_digits = take_digits(text, length, pos, acc, 1);
  if (integer_digits < 0) return std::nullopt;
  long fraction_digits = 0;
  const bool has_point = pos < length && text[pos] == '.';
  if (has_point) {
    ++pos;
    fraction_digits = take_digits(text, length, pos, acc, fraction_count_cap);
    if (fraction_digits < 0) return std::nullopt;
  }
  return Mantissa{accumulated_value(acc), pos, static_cast<int>(fraction_digits), has_point,
                  integer_digits > 0};
}

}  // namespace

std::optional<ParsedReal> parse_real(const std::uint8_t* text, std::size_t length) noexcept {
  if (length == 0) return std::nullopt;
  const bool minus = text[0] == '-';
  std::size_t pos = (text[0] == '+' || minus) ? 1 : 0;

  Mantissa mantissa;
  if (!exact_mantissa(text, length, pos, mantissa)) {
    const auto rounded = rounded_mantissa(text, length, pos);
    if (!rounded) return std::nullopt;
    mantissa = *rounded;
  }
  if (!mantissa.has_point && !mantissa.has_integer_digits) return std::nullopt;
  pos = mantissa.pos;
  int n = -mantissa.fraction_digits;

  if (pos < length && (text[pos] == 'E' || text[pos] == 'e')) {
    ++pos;
    ParsedExponent exponent{};
    if (!read_exponent(text + pos, length - pos, exponent)) return std::nullopt;
    if (exponent.value < -explicit_exponent_limit || exponent.value > explicit_exponent_limit)
      return std::nullopt;
    n += exponent.value;
    pos += exponent.stop;
  }

  layout::Word value = mantissa.value;
  if (n < deepest_single_scale) {
    // A division by 10^36, which cannot overflow.
    value = layout::scale_by_power_of_ten(value, deepest_single_scale);
    n -= deepest_single_scale;
  }
  layout::Word result = layout::scale_by_power_of_ten(value, n);
  if (result & layout::overflow) return std::nullopt;
  // The sign bit only on a non-zero result; without a branch, as the sign of arbitrary
  // input is unpredictable.
  result |= layout::sign_bit * static_cast<layout::Word>(minus & !layout::is_zero(result));
  return ParsedReal{layout::to_real(result), length - pos};
}

}  // namespace to_real

RealDigits real48_digits(Real48 x) noexcept { return to_text::real48_digits(x); }
RealText format_real(Real48 x, std::int16_t form) noexcept { return to_text::format_real(x, form); }
std::optional<ParsedReal> parse_real(const std::uint8_t* text, std::size_t length) noexcept {
  return to_real::parse_real(text, length);
}

}  // namespace previous
