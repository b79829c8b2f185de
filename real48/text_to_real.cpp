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
#include <cstddef>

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

// A text of eight bytes as the word load_word reads from it.
constexpr std::uint64_t word_of(const char (&text)[9]) noexcept {
  std::uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = word << 8 | static_cast<std::uint8_t>(text[i]);
  return word;
}

// Every byte of a word at most its limit in `allowance` (0x7F - limit in each byte): the
// sum sets a byte's top bit when the byte is above its limit, unless the byte's own top bit
// is set, which the or catches. No carry crosses into a byte whose verdict it could change:
// a byte below 0x80 plus at most 0x7F stays below 0x100.
constexpr std::uint64_t bytes_over(std::uint64_t word, std::uint64_t allowance) noexcept {
  return ((word + allowance) | word) & 0x8080808080808080;
}

// "d.ddddddddddE+dd" (16 bytes after the sign): the form format_real writes for width 17,
// read as two words, a = "d.dddddd" and b = "ddddE+dd". Each is XORed with the form's own
// bytes, "0.0000000000e+00" with the letter's case folded first, which leaves the digits as
// their values 0 to 9 and the marks as 0, but for "-" in place of "+", which leaves 6. One
// test of both words against their bytes' limits then checks the whole shape.
[[gnu::always_inline]] inline Shape seventeen_column_text(const std::uint8_t* s) noexcept {
  constexpr std::uint64_t lower_case = std::uint64_t{0x20} << 32;  // the exponent letter's byte
  const std::uint64_t a = load_word(s) ^ word_of("0.000000");
  std::uint64_t b = (load_word(s + 8) | lower_case) ^ word_of("0000e+00");
  // The sign's byte: 6 (bits 2 and 1) for "-"; cleared by its bit 2 times 3 shifted down one
  // place (bits 2 and 1), so that only "+" and "-" leave the byte 0.
  const std::uint64_t minus_bit = b & std::uint64_t{4} << 40;
  b ^= minus_bit * 3 >> 1;
  constexpr std::uint64_t digit = 0x7F - 9, mark = 0x7F;
  constexpr std::uint64_t a_allowance = digit * 0x0101010101010000 | mark << 8 | digit;
  constexpr std::uint64_t b_allowance = digit * 0x0101000001010101 | mark * 0x0000010100000000;
  if ((bytes_over(a, a_allowance) | bytes_over(b, b_allowance)) != 0) return no_shape;
  // The digits: a read as "d0 0 d1 d2" and "d3 ... d6" (its point's byte is 0), the first
  // 1000 * d0 + d1d2; in b, once its bytes are paired, d7d8 and d9d10 in bytes 0 and 2,
  // the exponent in byte 6 with byte 7 clear (the marks' bytes are 0).
  const std::uint64_t quads = digit_quads(a);
  const std::uint64_t pairs = (b * (256 * 10 + 1)) >> 8;
  const unsigned explicit_exponent = static_cast<unsigned>(pairs >> 48);
  if (explicit_exponent > explicit_exponent_limit) return no_shape;
  // d0 to d10 as one integer, below 10^11 < 2^40: the three groups scaled on their own, and
  // d0's excess, 1000 * d0 * 10^8 - d0 * 10^10, taken straight from its byte, so that no
  // product waits for another.
  static_assert(100000000000ull < exact_limit);
  const std::uint64_t last_four = (pairs & 0xFF) * 100 + (pairs >> 16 & 0xFF);
  const std::uint64_t digits = (quads & 0xFFFF) * 100000000 + (quads >> 32) * 10000 + last_four -
                               (a & 0xFF) * 90000000000;
  const unsigned negative = static_cast<unsigned>(minus_bit >> 42);
  return {digits, static_cast<int>((explicit_exponent ^ (0 - negative)) + negative) - 10, true};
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
[[gnu::always_inline]] inline ShortExponent short_exponent(const std::uint8_t* s, std::size_t i,
                                                           std::size_t length) noexcept {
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
[[gnu::always_inline]] inline Shape short_number(const std::uint8_t* s, std::size_t length) noexcept {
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

// round_working and layout::make in one step on a working significand (bit 47 set) with
// exponent e: the rounded significand's fraction is the rounded working significand's bits
// 8 to 46 in place, and a carry out of bit 47 (to 2^48) leaves those bits 0, the fraction
// of 1.0 in the next binade, as round_working gives it. Zero below the range, `overflow`
// above it.
constexpr std::uint64_t fraction_field = (hidden_bit - 1) << 8;
[[gnu::always_inline]] inline layout::Word round_and_pack(layout::Working w, bool minus) noexcept {
  const std::uint64_t rounded = w.significand + layout::half_unit;
  const int exponent = w.exponent + static_cast<int>(rounded >> 48);
  if (exponent <= 0) return layout::zero;
  if (exponent > layout::largest_exponent) return layout::overflow;
  return static_cast<layout::Word>(exponent) | (rounded & fraction_field) | layout::sign_bit * minus;
}

// The scaling of parse_real for an integer 0 <= a < 2^40 (exact as a Real48) and
// -74 <= n <= 38: the rounded product with 10^n or quotient by 10^-n, computed on the
// significand directly; below n = -36 first a quotient by 10^36, which may underflow to
// zero. The sign goes on where the result is packed: zero results never carry it.
// `overflow` when the result is too large.
[[gnu::always_inline]] inline layout::Word scale_exact_integer(std::uint64_t a, int n, bool minus) noexcept {
  if (a == 0) return layout::zero;
  const int top = std::bit_width(a) - 1;
  layout::Rounded r{a << (39 - top), layout::exponent_bias + top};
  if (n < deepest_single_scale) {
    r = layout::scale_significand(r.significand, r.exponent, deepest_single_scale);
    if (r.exponent <= 0) return layout::zero;
    n -= deepest_single_scale;
  }
  // n + 38 is 0 to 76 here: as unsigned, the index needs no sign extension.
  const layout::ScaleStep& step = layout::scale_steps.of[static_cast<unsigned>(n + 38)];
  return round_and_pack(layout::scale_to_working(step, r.significand, r.exponent), minus);
}

// The outcome of the fast paths' scaling: taken (with the result, or a failure); or left to
// the chain, whose exponent checks fail it. It is returned in registers: a result built in
// memory byte by byte and then copied in wider words would stall on store forwarding.
enum class Path { taken, failed, not_taken };
struct Fast {
  Path path;
  layout::Word value;  // when taken
};

[[gnu::always_inline]] inline Fast finish_fast(std::uint64_t digits, int n, bool minus) noexcept {
  if (n < lowest_decimal_exponent || n > 38) return {Path::not_taken, 0};  // the chain fails these
  const layout::Word result = scale_exact_integer(digits, n, minus);
  if (result & layout::overflow) return {Path::failed, 0};
  return {Path::taken, result};
}

// A text (not empty) after its sign: what the fast paths read, and all that the chain needs
// to find the whole text again, so that nothing else stays live through the fast paths.
struct TextAfterSign {
  const std::uint8_t* bytes;  // the text after its sign
  std::size_t length;         // how many bytes follow the sign
  std::uint8_t first;         // the text's first byte: its sign, or not
};

constexpr std::size_t sign_length(std::uint8_t first) noexcept {
  return first == '+' || first == '-' ? 1 : 0;
}

inline TextAfterSign after_sign(const std::uint8_t* text, std::size_t length) noexcept {
  const std::uint8_t first = text[0];
  const std::size_t pos = sign_length(first);
  return {text + pos, length - pos, first};
}

// The fast paths over the whole text; Path::not_taken leaves it to the chain. Inline in both
// entry points, which then keep nothing live across a call: the chain is their last call.
[[gnu::always_inline]] inline Fast parse_fast(TextAfterSign t) noexcept {
  Shape shape = no_shape;
  if (t.length == 16) shape = seventeen_column_text(t.bytes);
  if (!shape.fits) shape = short_number(t.bytes, t.length);
  if (!shape.fits) return {Path::not_taken, 0};
  return finish_fast(shape.digits, shape.n, t.first == '-');
}

// A whole text's result, written straight into the caller's storage: built on the stack
// first, it would be stored in pieces and read back in one wide load, which cannot be
// forwarded from the stores. The value goes in one eight-byte store that takes the two
// bytes of padding after it along (the word's top bytes are 0): fewer stores than the six
// bytes alone, and a later read of the value, of any width, is forwarded from it.
static_assert(offsetof(ParsedReal, value) == 0 && offsetof(ParsedReal, unconsumed) == sizeof(layout::Word));
void whole_text(layout::Word w, ParsedReal& result) noexcept {
  if constexpr (std::endian::native == std::endian::little)
    std::memcpy(&result, &w, sizeof w);
  else
    result.value = real_of(w);
  result.unconsumed = 0;
}

std::optional<ParsedReal> whole_text(layout::Word w) noexcept {
  std::optional<ParsedReal> result{std::in_place};
  whole_text(w, *result);
  return result;
}

[[gnu::noinline]] std::optional<ParsedReal> optional_by_chain(TextAfterSign t) noexcept {
  const std::size_t pos = sign_length(t.first);
  ParsedReal result;
  if (parse_by_chain(t.bytes - pos, t.length + pos, result) != ParseStatus::ok) return std::nullopt;
  return result;
}

}  // namespace

std::optional<ParsedReal> parse_real(const std::uint8_t* text, std::size_t length) noexcept {
  if (length == 0) return std::nullopt;
  const TextAfterSign t = after_sign(text, length);
  const Fast fast = parse_fast(t);
  if (fast.path == Path::taken) return whole_text(fast.value);
  if (fast.path == Path::failed) return std::nullopt;
  return optional_by_chain(t);
}

ParseStatus parse_real(const std::uint8_t* text, std::size_t length, ParsedReal& result) noexcept {
  if (length == 0) return refuse(ParseStatus::not_a_number, 0, result);
  const TextAfterSign t = after_sign(text, length);
  const Fast fast = parse_fast(t);
  if (fast.path == Path::taken) {
    whole_text(fast.value, result);
    return ParseStatus::ok;
  }
  // The fast paths fail only a whole text of the syntax whose scaled result overflows.
  if (fast.path == Path::failed) return refuse(ParseStatus::out_of_range, 0, result);
  const std::size_t pos = sign_length(t.first);
  return parse_by_chain(t.bytes - pos, t.length + pos, result);
}

}  // namespace real48
