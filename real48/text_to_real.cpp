// SPDX-License-Identifier: MIT
// Decimal text to Real48: digits accumulated with real_times_ten and real_add, then one
// scaling by a power of ten.
//
// Two fast paths come first, each taking only texts whose outcome it can be sure of and
// leaving every other text to the step-by-step chain: the 17-column form that format_real
// writes, and short numbers with a one- or two-digit exponent. Both need the mantissa's
// digits (point ignored) below 2^40, where every step of the digit chain is exact; the
// scaling is then the chain's one rounded product or quotient (two quotients below
// n = -36), taken on the significand directly.
#include <bit>
#include <cstring>
#include <limits>

#include "real48/powers.h"

namespace real48 {

namespace {

constexpr std::uint64_t exact_limit = std::uint64_t{1} << 40;  // integers below 2^40 are exact
constexpr std::uint32_t digit_limit = std::uint32_t{1} << 28;  // 16 * (2^28 - 1) + 15 < 2^32
static_assert(std::uint64_t{16} * (digit_limit - 1) + 15 < (std::uint64_t{1} << 32));
constexpr int explicit_exponent_limit = 63;
constexpr int deepest_single_scale = -36;                           // below this the scaling divides twice
constexpr int lowest_decimal_exponent = deepest_single_scale - 38;  // -74: two divisions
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

// The digit chain, acc = real_add(real_times_ten(acc), digit), is exact while the integer
// stays below 2^40, so a plain 64-bit integer gives the same bits. A mantissa's digits (point
// ignored) can be gathered at once and checked afterwards: every partial value is smaller
// than the whole, and 19 digits cannot wrap 64 bits.
constexpr std::size_t max_unwrapped_digits = 19;  // 10^19 < 2^64
static_assert(std::numeric_limits<std::uint64_t>::digits10 == max_unwrapped_digits);

// Digits gathered into one integer (wrapping past 19 of them) that give the chain's bits.
constexpr bool exact_digits(std::size_t count, std::uint64_t digits) noexcept {
  return count <= max_unwrapped_digits && digits < exact_limit;
}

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
    for (unsigned digit; i < length && (digit = text[i] - unsigned{'0'}) <= 9 && exact_step(exact, digit);
         ++i)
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

// How parse_exponent's steps ended: with a value; broken off (no byte where the syntax needs
// one); or with digits that do not fit, whose run has then been stepped over.
enum class Exponent : std::uint8_t { read, broken, too_large };

// parse_exponent's steps. On too_large, out.stop is where the exponent's digits end.
inline Exponent read_exponent(const std::uint8_t* text, std::size_t length, ParsedExponent& out) noexcept {
  std::size_t pos = 0;
  if (pos == length) return Exponent::broken;
  bool minus = false;
  if (text[pos] == '+' || text[pos] == '-') {
    minus = text[pos] == '-';
    ++pos;
    if (pos == length) return Exponent::broken;
  }
  std::uint32_t v = 0;
  bool too_large = false;  // once set, v is no longer used and may wrap
  if (text[pos] == '$') {
    ++pos;
    if (pos == length) return Exponent::broken;
    for (int digit; pos < length && (digit = hex_value(text[pos])) >= 0; ++pos) {
      too_large |= v >= digit_limit;  // a ninth significant digit
      v = v * 16 + static_cast<std::uint32_t>(digit);
    }
    if (too_large) {
      out = {0, pos};
      return Exponent::too_large;
    }
    if (pos == length) {
      // Two's complement, negated after "-" with wrap-around: -$80000000 stays -2^31.
      const std::uint32_t bits = minus ? 0u - v : v;
      out = {static_cast<std::int32_t>(bits), pos};
      return Exponent::read;
    }
  } else {
    for (; pos < length && is_digit(text[pos]); ++pos) {
      too_large |= v >= digit_limit;
      v = v * 10 + static_cast<std::uint32_t>(text[pos] - '0');
    }
  }
  // At most 2^31 after "-", 2^31 - 1 otherwise. The sign is applied without a branch
  // (v ^ -1) + 1 = -v, since an exponent's sign is as unpredictable as the number's.
  constexpr std::uint32_t largest_positive = (std::uint32_t{1} << 31) - 1;
  const std::uint32_t negative = minus ? 1u : 0u;
  if (too_large || v > largest_positive + negative) {
    out = {0, pos};
    return Exponent::too_large;
  }
  out = {static_cast<std::int32_t>((v ^ (0u - negative)) + negative), pos};
  return Exponent::read;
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
// Fast paths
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

// The six bytes of a word in two stores (four and two bytes), which a later read of the
// value forwards from; layout::to_real stores them one by one.
Real48 real_of(layout::Word w) noexcept {
  if constexpr (std::endian::native == std::endian::big) return layout::to_real(w);
  Real48 x;
  std::memcpy(x.bytes, &w, 6);
  return x;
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

std::uint64_t load_word(const std::uint8_t* at) noexcept {
  std::uint64_t word;
  std::memcpy(&word, at, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

unsigned digit_value(std::uint8_t c) noexcept { return c - unsigned{'0'}; }  // above 9: not a digit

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
  layout::Word result = scale_exact_integer(digits, n);
  if (result & layout::overflow) return {Path::failed, 0};
  result |= layout::sign_bit * static_cast<layout::Word>(minus & !layout::is_zero(result));
  return {Path::taken, result};
}

// What a fast path found: a text of its shape whose digits, point ignored, are below 2^40
// and whose explicit exponent lies within -63 to 63. The scaling, the same for both, is
// left to one finish_fast in parse_real. Sixteen bytes: returned in two registers.
struct Shape {
  std::uint64_t digits;
  int n;  // the decimal exponent
  bool fits;
};

// "d.ddddddddddE+dd" (16 bytes after the sign): the form format_real writes for width 17.
Shape seventeen_column_text(const std::uint8_t* s) noexcept {
  if (s[1] != '.' || (s[12] != 'E' && s[12] != 'e') || (s[13] != '+' && s[13] != '-')) return {0, 0, false};
  const std::uint64_t middle = load_word(s + 2);
  const unsigned first = digit_value(s[0]), d10 = digit_value(s[10]), d11 = digit_value(s[11]);
  const unsigned e1 = digit_value(s[14]), e2 = digit_value(s[15]);
  if (!are_eight_digits(middle) || (first > 9) | (d10 > 9) | (d11 > 9) | (e1 > 9) | (e2 > 9))
    return {0, 0, false};
  // d0 * 10^10 + the ten digits after the point: below 10^11 < 2^40.
  static_assert(100000000000ull < exact_limit);
  const std::uint64_t digits = first * 10000000000ull + eight_digits_value(middle) * 100ull + d10 * 10 + d11;
  const int explicit_exponent = static_cast<int>(e1 * 10 + e2);
  if (explicit_exponent > explicit_exponent_limit) return {0, 0, false};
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
  if (points > 1 || !exact_digits(mantissa_digits, digits)) return {0, 0, false};
  if (mantissa_digits == 0 && points == 0) return {0, 0, false};  // no digit and no point: a failure
  int exponent = 0;
  if (i < length) {
    // "E" or "e", an optional sign, one or two digits to the end; anything else is the chain's.
    // The sign and the number of digits are taken without a branch: both are unpredictable.
    if ((s[i] | 0x20) != 'e' || i + 1 == length) return {0, 0, false};  // 0x20: lower case
    const std::uint8_t sign = s[i + 1];
    const unsigned has_sign = sign == '+' || sign == '-' ? 1 : 0;
    const std::size_t first = i + 1 + has_sign;
    const std::size_t count = length - first;
    if (count - 1 > 1) return {0, 0, false};  // not 1 or 2 (0 wraps around)
    const unsigned high = s[first] - unsigned{'0'};
    const unsigned low = s[length - 1] - unsigned{'0'};  // the same digit when count is 1
    if (high > 9 || low > 9) return {0, 0, false};
    const unsigned two = static_cast<unsigned>(count - 1);  // 0 or 1
    const unsigned value = high * (1 + 9 * two) + (low & (0 - two));
    if (value > explicit_exponent_limit) return {0, 0, false};
    const unsigned negative = sign == '-' ? 1 : 0;
    exponent = static_cast<int>((value ^ (0 - negative)) + negative);
  }
  return {digits, exponent - static_cast<int>(fraction_digits), true};
}

// A failure's result: no value, and the bytes after the number that broke a limit.
ParseStatus refuse(ParseStatus why, std::size_t unconsumed, ParsedReal& result) noexcept {
  result = {{}, unconsumed};
  return why;
}

// The chain step by step, for every text that the fast paths do not take. Out of line, so
// that the fast paths pay neither for the registers it needs nor for saving them. A failure
// of the syntax comes before a broken limit: "1e" fails as no number even after 39 nines.
[[gnu::noinline]] ParseStatus parse_by_chain(const std::uint8_t* text, std::size_t length,
                                             ParsedReal& result) noexcept {
  // Taken again here rather than passed, so that fewer values stay live through the fast paths.
  const bool minus = text[0] == '-';
  std::size_t pos = (text[0] == '+' || minus) ? 1 : 0;
  Mantissa mantissa;
  if (!exact_mantissa(text, length, pos, mantissa)) mantissa = rounded_mantissa(text, length, pos);
  if (!mantissa.has_point && !mantissa.has_integer_digits)
    return refuse(ParseStatus::not_a_number, length, result);
  pos = mantissa.pos;
  int n = -mantissa.fraction_digits;
  bool too_large = mantissa.overflowed;

  if (pos < length && (text[pos] == 'E' || text[pos] == 'e')) {
    ++pos;
    ParsedExponent exponent{};
    const Exponent read = read_exponent(text + pos, length - pos, exponent);
    if (read == Exponent::broken) return refuse(ParseStatus::not_a_number, length, result);
    pos += exponent.stop;
    if (read == Exponent::too_large || exponent.value < -explicit_exponent_limit ||
        exponent.value > explicit_exponent_limit)
      too_large = true;
    else
      n += exponent.value;
  }
  if (too_large) return refuse(ParseStatus::out_of_range, length - pos, result);

  layout::Word value = mantissa.value;
  if (n < deepest_single_scale) {
    // A division by 10^36, which cannot overflow.
    value = layout::scale_by_power_of_ten(value, deepest_single_scale);
    n -= deepest_single_scale;
  }
  layout::Word scaled = layout::scale_by_power_of_ten(value, n);
  if (scaled & layout::overflow) return refuse(ParseStatus::out_of_range, length - pos, result);
  // The sign bit only on a non-zero result; without a branch, as the sign of arbitrary
  // input is unpredictable.
  scaled |= layout::sign_bit * static_cast<layout::Word>(minus & !layout::is_zero(scaled));
  result = {real_of(scaled), length - pos};
  return ParseStatus::ok;
}

// The fast paths over the whole text (not empty); Path::not_taken leaves it to the chain.
inline Fast parse_fast(const std::uint8_t* text, std::size_t length) noexcept {
  const bool minus = text[0] == '-';
  const std::size_t pos = (text[0] == '+' || minus) ? 1 : 0;
  const std::size_t rest = length - pos;
  Shape shape{0, 0, false};
  if (rest == 16) shape = seventeen_column_text(text + pos);
  if (!shape.fits) shape = short_number(text + pos, rest);
  if (!shape.fits) return {Path::not_taken, 0};
  return finish_fast(shape.digits, shape.n, minus);
}

}  // namespace

std::optional<ParsedExponent> parse_exponent(const std::uint8_t* text, std::size_t length) noexcept {
  ParsedExponent result{};
  if (read_exponent(text, length, result) != Exponent::read) return std::nullopt;
  return result;
}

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
