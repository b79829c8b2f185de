// SPDX-License-Identifier: MIT
// Decimal text to Real48 step by step, for every text that the fast paths of text_to_real.cpp
// do not take: the syntax scan of the mantissa and the exponent, then the exact chain, the
// digits accumulated with real_times_ten and real_add and one scaling by a power of ten.
#include "real48/text_to_real.h"

namespace real48::text {

namespace {

constexpr std::uint32_t digit_limit = std::uint32_t{1} << 28;  // 16 * (2^28 - 1) + 15 < 2^32
static_assert(std::uint64_t{16} * (digit_limit - 1) + 15 < (std::uint64_t{1} << 32));
// Any count of fraction digits above this already puts n below -74: one more byte of text
// can never bring it back, so the count saturates here instead of overflowing.
constexpr std::size_t fraction_count_cap = 1000;

// ---------------------------------------------------------------------------------------
// The syntax scan: the exponent
// ---------------------------------------------------------------------------------------

int hex_value(std::uint8_t c) noexcept {
  if (is_digit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// How parse_exponent's steps ended: with a value; broken off (no byte where the syntax needs
// one); or with digits that do not fit, whose run has then been stepped over.
enum class Exponent : std::uint8_t { read, broken, too_large };

// An exponent's run of digits; once too_large is set, value is no longer used and may wrap.
struct ExponentDigits {
  std::uint32_t value;
  bool too_large;
};

ExponentDigits hexadecimal_digits(const std::uint8_t* text, std::size_t length, std::size_t& pos) noexcept {
  ExponentDigits d{0, false};
  for (int digit; pos < length && (digit = hex_value(text[pos])) >= 0; ++pos) {
    d.too_large |= d.value >= digit_limit;  // a ninth significant digit
    d.value = d.value * 16 + static_cast<std::uint32_t>(digit);
  }
  return d;
}

ExponentDigits decimal_digits(const std::uint8_t* text, std::size_t length, std::size_t& pos) noexcept {
  ExponentDigits d{0, false};
  for (; pos < length && is_digit(text[pos]); ++pos) {
    d.too_large |= d.value >= digit_limit;
    d.value = d.value * 10 + digit_value(text[pos]);
  }
  return d;
}

// A run of digits that must fit as a decimal value: at most 2^31 after "-", 2^31 - 1
// otherwise. The sign is applied without a branch, (v ^ -1) + 1 = -v, since an exponent's
// sign is as unpredictable as the number's.
Exponent signed_exponent(ExponentDigits d, bool minus, std::size_t stop, ParsedExponent& out) noexcept {
  constexpr std::uint32_t largest_positive = (std::uint32_t{1} << 31) - 1;
  const std::uint32_t negative = minus ? 1u : 0u;
  if (d.too_large || d.value > largest_positive + negative) {
    out = {0, stop};
    return Exponent::too_large;
  }
  out = {static_cast<std::int32_t>((d.value ^ (0u - negative)) + negative), stop};
  return Exponent::read;
}

// parse_exponent's steps. On too_large, out.stop is where the exponent's digits end.
Exponent read_exponent(const std::uint8_t* text, std::size_t length, ParsedExponent& out) noexcept {
  if (length == 0) return Exponent::broken;
  const bool minus = text[0] == '-';
  std::size_t pos = (minus || text[0] == '+') ? 1 : 0;
  if (pos == length) return Exponent::broken;
  if (text[pos] != '$') {
    const ExponentDigits d = decimal_digits(text, length, pos);
    return signed_exponent(d, minus, pos, out);
  }
  if (++pos == length) return Exponent::broken;
  const ExponentDigits d = hexadecimal_digits(text, length, pos);
  if (d.too_large || pos < length) return signed_exponent(d, minus, pos, out);
  // Ending the text: two's complement, negated after "-" with wrap-around, so -$80000000
  // stays -2^31.
  out = {static_cast<std::int32_t>(minus ? 0u - d.value : d.value), pos};
  return Exponent::read;
}

// ---------------------------------------------------------------------------------------
// The syntax scan: the mantissa, its digits gathered as the chain takes them
// ---------------------------------------------------------------------------------------

// One exact step of the chain on the integer; false (and exact unchanged) when it would
// reach 2^40. exact < 2^40, so exact * 10 + 9 cannot wrap.
constexpr bool exact_step(std::uint64_t& exact, unsigned digit) noexcept {
  const std::uint64_t next = exact * 10 + digit;
  if (next >= exact_limit) return false;
  exact = next;
  return true;
}

// The digit accumulator: exact until a digit would reach 2^40, which moves it to the
// rounded Real48 chain for good.
struct DigitAccumulator {
  std::uint64_t exact = 0;
  bool rounded = false;
  bool overflowed = false;  // the digits passed the largest Real48; the rest are only skipped
  layout::Word value = layout::zero;
};

bool accumulate_digit(DigitAccumulator& acc, std::uint8_t digit) noexcept {
  if (!acc.rounded && exact_step(acc.exact, digit)) return true;
  if (!acc.rounded) {
    acc.value = layout::from_integer(false, acc.exact);
    acc.rounded = true;
  }
  const layout::Word times_ten = layout::times_ten(acc.value);
  if (times_ten & layout::overflow) return false;
  const layout::Word sum = layout::add(times_ten, layout::from_integer(false, digit));
  if (sum & layout::overflow) return false;
  acc.value = sum;
  return true;
}

layout::Word accumulated_value(const DigitAccumulator& acc) noexcept {
  return acc.rounded ? acc.value : layout::from_integer(false, acc.exact);
}

// Takes the digits from pos on into acc and returns how many there were (at most `cap`).
// Once the accumulated value overflows, acc.overflowed is set and the rest of the run is
// stepped over, so that pos still ends where the number's digits end.
std::size_t take_digits(const std::uint8_t* text, std::size_t length, std::size_t& pos, DigitAccumulator& acc,
                        std::size_t cap) noexcept {
  std::size_t i = pos;  // a local position: stores through `pos` could alias the text
  std::size_t count = 0;
  if (!acc.rounded && !acc.overflowed) {
    std::uint64_t exact = acc.exact;
    for (unsigned digit; i < length && (digit = digit_value(text[i])) <= 9 && exact_step(exact, digit); ++i)
      ++count;
    acc.exact = exact;
  }
  for (; i < length && is_digit(text[i]); ++i) {
    if (!acc.overflowed && !accumulate_digit(acc, static_cast<std::uint8_t>(text[i] - '0')))
      acc.overflowed = true;
    ++count;
  }
  pos = i;
  return count < cap ? count : cap;
}

// The mantissa of a number, its point ignored, and where it stopped.
struct Mantissa {
  layout::Word value;
  std::size_t pos;
  int fraction_digits;
  bool has_point;
  bool has_integer_digits;
  bool overflowed;  // the digits passed the largest Real48: value is not used
};

// The run of decimal digits from pos on, appended to `digits` (wrapping past 19 digits, which
// the caller rejects); pos ends after the run.
void take_decimal_run(const std::uint8_t* text, std::size_t length, std::size_t& pos,
                      std::uint64_t& digits) noexcept {
  std::size_t i = pos;
  std::uint64_t value = digits;
  for (std::uint64_t word; i + 8 <= length && are_eight_digits(word = load_word(text + i)); i += 8)
    value = value * 100000000 + eight_digits_value(word);
  for (unsigned d; i < length && (d = digit_value(text[i])) <= 9; ++i) value = value * 10 + d;
  pos = i;
  digits = value;
}

// The common case in one pass: every mantissa digit into one 64-bit integer, which gives the
// chain's result when exact_digits holds; a longer or larger mantissa returns false and
// takes the chain step by step.
bool exact_mantissa(const std::uint8_t* text, std::size_t length, std::size_t pos, Mantissa& out) noexcept {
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
  if (!exact_digits(integer_digits + fraction_digits, digits)) return false;
  out = {layout::from_integer(false, digits),
         pos,
         static_cast<int>(fraction_digits),
         has_point,
         integer_digits > 0,
         false};
  return true;
}

// The digit chain step by step, for mantissas the exact pass cannot take.
Mantissa rounded_mantissa(const std::uint8_t* text, std::size_t length, std::size_t pos) noexcept {
  DigitAccumulator acc;
  const std::size_t integer_digits = take_digits(text, length, pos, acc, 1);
  std::size_t fraction_digits = 0;
  const bool has_point = pos < length && text[pos] == '.';
  if (has_point) {
    ++pos;
    fraction_digits = take_digits(text, length, pos, acc, fraction_count_cap);
  }
  return Mantissa{accumulated_value(acc), pos,           static_cast<int>(fraction_digits), has_point,
                  integer_digits > 0,     acc.overflowed};
}

// ---------------------------------------------------------------------------------------
// The exact chain
// ---------------------------------------------------------------------------------------

// The exponent part at pos, if there is one, added to n; pos ends after it. A broken one is
// not a number; digits that do not fit or a value beyond -63 to 63 are out of range.
ParseStatus take_exponent(const std::uint8_t* text, std::size_t length, std::size_t& pos, int& n) noexcept {
  if (pos == length || (text[pos] != 'E' && text[pos] != 'e')) return ParseStatus::ok;
  ++pos;
  ParsedExponent exponent{};
  const Exponent read = read_exponent(text + pos, length - pos, exponent);
  if (read == Exponent::broken) return ParseStatus::not_a_number;
  pos += exponent.stop;
  if (read == Exponent::too_large || exponent.value < -explicit_exponent_limit ||
      exponent.value > explicit_exponent_limit)
    return ParseStatus::out_of_range;
  n += exponent.value;
  return ParseStatus::ok;
}

// value * 10^n for -74 <= n <= 38: below n = -36 first a division by 10^36, which cannot
// overflow. `overflow` when the result is too large.
layout::Word scaled_by_chain(layout::Word value, int n) noexcept {
  if (n < deepest_single_scale) {
    value = layout::scale_by_power_of_ten(value, deepest_single_scale);
    n -= deepest_single_scale;
  }
  return layout::scale_by_power_of_ten(value, n);
}

}  // namespace

// A failure of the syntax comes before a broken limit: "1e" fails as no number even after
// 39 nines.
ParseStatus parse_by_chain(const std::uint8_t* text, std::size_t length, ParsedReal& result) noexcept {
  // Taken again here rather than passed, so that fewer values stay live through the fast paths.
  const bool minus = text[0] == '-';
  std::size_t pos = (text[0] == '+' || minus) ? 1 : 0;
  Mantissa mantissa;
  if (!exact_mantissa(text, length, pos, mantissa)) mantissa = rounded_mantissa(text, length, pos);
  if (!mantissa.has_point && !mantissa.has_integer_digits)
    return refuse(ParseStatus::not_a_number, length, result);
  pos = mantissa.pos;
  int n = -mantissa.fraction_digits;
  const ParseStatus exponent = take_exponent(text, length, pos, n);
  if (exponent == ParseStatus::not_a_number) return refuse(ParseStatus::not_a_number, length, result);
  if (exponent == ParseStatus::out_of_range || mantissa.overflowed)
    return refuse(ParseStatus::out_of_range, length - pos, result);
  // The scaling itself refuses an n beyond -74 to 38.
  const layout::Word scaled = scaled_by_chain(mantissa.value, n);
  if (scaled & layout::overflow) return refuse(ParseStatus::out_of_range, length - pos, result);
  result = {real_of(with_sign(scaled, minus)), length - pos};
  return ParseStatus::ok;
}

}  // namespace real48::text

namespace real48 {

std::optional<ParsedExponent> parse_exponent(const std::uint8_t* text, std::size_t length) noexcept {
  ParsedExponent result{};
  if (text::read_exponent(text, length, result) != text::Exponent::read) return std::nullopt;
  return result;
}

}  // namespace real48
