// SPDX-License-Identifier: MIT
// Decimal text to Real48: digits accumulated with real_times_ten and real_add, then one
// scaling by a power of ten.
//
// Two fast paths come first, each taking only texts whose outcome it can be sure of and
// leaving every other text to the step-by-step chain of text_chain.cpp: the 17-column form
// that format_real writes, and short numbers with a one- or two-digit exponent. Both need
// the mantissa's digits (point ignored) below 2^40, where every step of the digit chain is
// exact; the scaling is then the chain's one rounded product or quotient (two quotients
// below n = -36), taken on the significand directly.
#include "real48/powers.h"
#include "real48/text_to_real.h"

namespace real48 {

namespace {

using namespace text;

// ---------------------------------------------------------------------------------------
// The syntax scan of the fast paths: texts of two shapes
// ---------------------------------------------------------------------------------------

// What a fast path found: a text of its shape whose digits, point ignored, are below 2^40
// and whose explicit exponent lies within -63 to 63. The scaling, the same for both, is
// left to one finish_fast in parse_real. Sixteen bytes: returned in two registers.
struct Shape {
  std::uint64_t digits;
  int n;  // the decimal exponent
  bool fits;
};

constexpr Shape no_shape{0, 0, false};

// "d.ddddddddddE+dd" (16 bytes after the sign): the form format_real writes for width 17.
Shape seventeen_column_text(const std::uint8_t* s) noexcept {
  if (s[1] != '.' || (s[12] != 'E' && s[12] != 'e') || (s[13] != '+' && s[13] != '-')) return no_shape;
  const std::uint64_t middle = load_word(s + 2);
  const unsigned first = digit_value(s[0]), d10 = digit_value(s[10]), d11 = digit_value(s[11]);
  const unsigned e1 = digit_value(s[14]), e2 = digit_value(s[15]);
  if (!are_eight_digits(middle) || (first > 9) | (d10 > 9) | (d11 > 9) | (e1 > 9) | (e2 > 9)) return no_shape;
  // d0 * 10^10 + the ten digits after the point: below 10^11 < 2^40.
  static_assert(100000000000ull < exact_limit);
  const std::uint64_t digits = first * 10000000000ull + eight_digits_value(middle) * 100ull + d10 * 10 + d11;
  const int explicit_exponent = static_cast<int>(e1 * 10 + e2);
  if (explicit_exponent > explicit_exponent_limit) return no_shape;
  return {digits, (s[13] == '-' ? -explicit_exponent : explicit_exponent) - 10, true};
}

// What a byte does to the mantissa: digits = digits * multiplier + value; 0 ends it.
struct MantissaByte {
  std::uint8_t multiplier;  // 10 for a digit, 1 for the point, 0 for any other byte
  std::uint8_t value;
  std::uint8_t is_point;
  std::uint8_t unused;  // four bytes: an entry's address is a scaled index
};
struct MantissaBytes {
  MantissaByte of[256];
};
constexpr MantissaBytes mantissa_bytes = [] {
  MantissaBytes t{};
  for (int d = 0; d < 10; ++d) t.of['0' + d] = {10, static_cast<std::uint8_t>(d), 0, 0};
  t.of[std::uint8_t{'.'}] = {1, 0, 1, 0};
  return t;
}();

// A short exponent from s[i] on to the end of the text: "E" or "e", an optional sign, one or
// two digits; anything else is the chain's. The sign and the number of digits are taken
// without a branch: both are unpredictable.
struct ShortExponent {
  int value;
  bool fits;
};
ShortExponent short_exponent(const std::uint8_t* s, std::size_t i, std::size_t length) noexcept {
  if ((s[i] | 0x20) != 'e' || i + 1 == length) return {0, false};  // 0x20: lower case
  const std::uint8_t sign = s[i + 1];
  const unsigned has_sign = sign == '+' || sign == '-' ? 1 : 0;
  const std::size_t first = i + 1 + has_sign;
  const std::size_t count = length - first;
  if (count - 1 > 1) return {0, false};  // not 1 or 2 (0 wraps around)
  const unsigned high = digit_value(s[first]);
  const unsigned low = digit_value(s[length - 1]);  // the same digit when count is 1
  if (high > 9 || low > 9) return {0, false};
  const unsigned two = static_cast<unsigned>(count - 1);  // 0 or 1
  const unsigned value = high * (1 + 9 * two) + (low & (0 - two));
  if (value > explicit_exponent_limit) return {0, false};
  const unsigned negative = sign == '-' ? 1 : 0;
  return {static_cast<int>((value ^ (0 - negative)) + negative), true};
}

// At most 19 mantissa digits (no wrap-around) with an optional point, then the end of the
// text or a short exponent. The mantissa is read in one loop that takes the point in its
// stride, and the exponent without a loop, so that where the runs end costs one branch, not
// one for each run and one for the point.
Shape short_number(const std::uint8_t* s, std::size_t length) noexcept {
  std::uint64_t digits = 0;
  unsigned points = 0;
  unsigned fraction_digits = 0;
  std::size_t i = 0;
  // One step for a digit and for the point alike, from the byte's entry: the loop's only
  // branch is the end of the mantissa, not the point, whose place differs from one number to
  // the next. A second point is counted here and refused below.
  for (; i < length; ++i) {
    const MantissaByte kind = mantissa_bytes.of[s[i]];
    if (kind.multiplier == 0) break;
    digits = digits * kind.multiplier + kind.value;  // wraps past 19 digits, refused below
    fraction_digits += points;                       // a digit after the point
    points += kind.is_point;
  }
  const std::size_t mantissa_digits = i - points;
  if (points > 1 || !exact_digits(mantissa_digits, digits)) return no_shape;
  if (mantissa_digits == 0 && points == 0) return no_shape;  // no digit and no point: a failure
  const ShortExponent exponent = i < length ? short_exponent(s, i, length) : ShortExponent{0, true};
  if (!exponent.fits) return no_shape;
  return {digits, exponent.value - static_cast<int>(fraction_digits), true};
}

// ---------------------------------------------------------------------------------------
// Fast paths: the scaling of a proven shape
// ---------------------------------------------------------------------------------------

// The scaling of parse_real for an integer 0 <= a < 2^40 (exact as a Real48) and
// -74 <= n <= 38: the rounded product with 10^n or quotient by 10^-n, computed on the
// significand directly; below n = -36 first a quotient by 10^36, which may underflow to
// zero. `overflow` when the result is too large.
layout::Word scale_exact_integer(std::uint64_t a, int n) noexcept {
  if (a == 0) return layout::zero;
  const int top = std::bit_width(a) - 1;
  layout::Rounded r{a << (39 - top), layout::exponent_bias + top};
  if (n < deepest_single_scale) {
    r = layout::scale_significand(r.significand, r.exponent, deepest_single_scale);
    if (r.exponent <= 0) return layout::zero;
    n -= deepest_single_scale;
  }
  r = layout::scale_significand(r.significand, r.exponent, n);
  if (r.exponent <= 0) return layout::zero;
  if (r.exponent > 255) return layout::overflow;
  return layout::make(false, r.exponent, r.significand);
}

// The outcome of the fast paths' scaling: taken (with the result, or a failure); or left to
// the chain, whose exponent checks fail it. It is returned in registers: a result built in
// memory byte by byte and then copied in wider words would stall on store forwarding.
enum class Path { taken, failed, not_taken };
struct Fast {
  Path path;
  layout::Word value;  // when taken
};

Fast finish_fast(std::uint64_t digits, int n, bool minus) noexcept {
  if (n < lowest_decimal_exponent || n > 38) return {Path::not_taken, 0};  // the chain fails these
  const layout::Word result = scale_exact_integer(digits, n);
  if (result & layout::overflow) return {Path::failed, 0};
  return {Path::taken, with_sign(result, minus)};
}

// The fast paths over the whole text (not empty); Path::not_taken leaves it to the chain.
inline Fast parse_fast(const std::uint8_t* text, std::size_t length) noexcept {
  const bool minus = text[0] == '-';
  const std::size_t pos = (text[0] == '+' || minus) ? 1 : 0;
  const std::size_t rest = length - pos;
  Shape shape = no_shape;
  if (rest == 16) shape = seventeen_column_text(text + pos);
  if (!shape.fits) shape = short_number(text + pos, rest);
  if (!shape.fits) return {Path::not_taken, 0};
  return finish_fast(shape.digits, shape.n, minus);
}

// A whole text's result, written straight into the caller's optional: built on the stack
// first, it would be stored in pieces and read back in one wide load, which cannot be
// forwarded from the stores.
std::optional<ParsedReal> whole_text(layout::Word w) noexcept {
  std::optional<ParsedReal> result{std::in_place};
  result->value = real_of(w);
  result->unconsumed = 0;
  return result;
}

}  // namespace

std::optional<ParsedReal> parse_real(const std::uint8_t* text, std::size_t length) noexcept {
  if (length == 0) return std::nullopt;
  const Fast fast = parse_fast(text, length);
  if (fast.path == Path::taken) return whole_text(fast.value);
  if (fast.path == Path::failed) return std::nullopt;
  ParsedReal result;
  if (parse_by_chain(text, length, result) != ParseStatus::ok) return std::nullopt;
  return result;
}

ParseStatus parse_real(const std::uint8_t* text, std::size_t length, ParsedReal& result) noexcept {
  if (length == 0) return refuse(ParseStatus::not_a_number, 0, result);
  const Fast fast = parse_fast(text, length);
  if (fast.path == Path::taken) {
    result.value = real_of(fast.value);
    result.unconsumed = 0;
    return ParseStatus::ok;
  }
  // The fast paths fail only a whole text of the syntax whose scaled result overflows.
  if (fast.path == Path::failed) return refuse(ParseStatus::out_of_range, 0, result);
  return parse_by_chain(text, length, result);
}

}  // namespace real48
