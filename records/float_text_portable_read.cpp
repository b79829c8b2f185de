// SPDX-License-Identifier: MIT
// Decimal text to float32, float64 and float80 with integer arithmetic alone (see
// float_text_portable.cpp for why): the decimal D * 10^k exactly as a big quotient with P + 2
// or more bits and a sticky remainder, rounded once to nearest, ties to even, with subnormals.
#include <algorithm>
#include <cstring>

#include "records/big_integer.h"
#include "records/float_text.h"

namespace records {
namespace {

using exact::Big;
using exact::u128;

// The binary formats: P significand bits (the integer bit counted), the exponent range.
struct Format {
  int precision;
  int min_exponent;  // of the smallest normal: -126, -1022, -16382
  int max_exponent;  // of the largest finite: 127, 1023, 16383
};
constexpr Format float32_format{24, -126, 127};
constexpr Format float64_format{53, -1022, 1023};
constexpr Format float80_format{64, -16382, 16383};

struct Rounded {
  EncodeStatus status;
  std::uint64_t significand;  // M < 2^P
  int exponent;               // E of a normal M; min_exponent - 1 for a subnormal
};

// a / b as an integer, by long division, for a quotient of at most 128 bits; a keeps the remainder.
u128 divide(Big& a, Big& b) noexcept {
  u128 quotient = 0;
  const std::size_t top = a.bit_length() - b.bit_length() + 1;
  b.shift_left(top);
  for (std::size_t i = top + 1; i-- > 0;) {
    quotient <<= 1;
    if (compare(a, b) >= 0) {
      subtract(a, b);
      quotient |= 1;
    }
    b.shift_right_one();
  }
  return quotient;
}

// quotient * 2^binary (+ sticky) to M * 2^(E - P + 1), E held at or above min_exponent.
Rounded round_quotient(u128 quotient, long binary, bool sticky, const Format& f) noexcept {
  int length = 0;
  for (u128 t = quotient; t != 0; t >>= 1) ++length;
  const long e = length - 1 + binary;
  const long quantum = std::max<long>(e, f.min_exponent) - (f.precision - 1);
  const long drop = quantum - binary;  // >= 2
  u128 m;
  bool round_up;
  if (drop >= 128) {
    m = 0;
    round_up = false;  // far below half of the smallest subnormal (drop >= 128 bits)
  } else {
    m = quotient >> drop;
    const u128 rest = quotient & ((u128{1} << drop) - 1);
    const u128 half = u128{1} << (drop - 1);
    round_up = rest > half || (rest == half && (sticky || (m & 1) != 0));
  }
  if (round_up) ++m;
  if (m == 0) return {EncodeStatus::out_of_range, 0, 0};  // a non-zero text below every float
  long exponent = quantum + (f.precision - 1);
  if (m >> f.precision) {  // rounded up to the next power of two
    m >>= 1;
    ++exponent;
  }
  if (!(m >> (f.precision - 1))) exponent = f.min_exponent - 1;  // subnormal
  if (exponent > f.max_exponent) return {EncodeStatus::out_of_range, 0, 0};
  return {EncodeStatus::ok, static_cast<std::uint64_t>(m), static_cast<int>(exponent)};
}

// D * 10^k (D > 0) rounded to the format.
Rounded round_decimal(const char* digits, std::size_t count, long k, const Format& f) noexcept {
  static thread_local Big a, b;
  a.set(0);
  for (std::size_t i = 0; i < count; ++i) {
    a.multiply(10);
    a.add(static_cast<std::uint32_t>(digits[i] - '0'));
  }
  // value = a / b * 2^binary, with a / b of at least P + 2 bits.
  long binary = 0;
  b.set(1);
  if (k >= 0) {
    a.multiply_by_power_of_ten(static_cast<std::size_t>(k));
  } else {
    b.multiply_by_power_of_ten(static_cast<std::size_t>(-k));
  }
  const long shift = static_cast<long>(f.precision) + 2 + static_cast<long>(b.bit_length()) -
                     static_cast<long>(a.bit_length());
  if (shift > 0) {
    a.shift_left(static_cast<std::size_t>(shift));
  } else {
    b.shift_left(static_cast<std::size_t>(-shift));
  }
  binary = -shift;
  // Long division: a / b has P + 2 or P + 3 bits, well within 128.
  const u128 quotient = divide(a, b);
  const bool sticky = !a.is_zero();
  return round_quotient(quotient, binary, sticky, f);
}

// The text's decimal number as digits without leading zeros and a power of ten.
struct Digits {
  char digits[float_text_limit];
  std::size_t count;
  long exponent;
};

// The exponent after the "e" at text[pos] of a text check_decimal accepted, 0 when there is none.
// It is held within +-1e9; check_decimal's magnitude bounds what matters.
long read_exponent(std::string_view text, std::size_t pos) noexcept {
  long exponent = 0;
  if (pos < text.size()) {
    ++pos;
    bool negative = false;
    if (text[pos] == '-' || text[pos] == '+') negative = text[pos++] == '-';
    for (; pos < text.size(); ++pos)
      exponent = std::min<long>(exponent * 10 + (text[pos] - '0'), 1000000000L);
    if (negative) exponent = -exponent;
  }
  return exponent;
}

EncodeStatus read_digits(std::string_view text, const DecimalSyntax& d, Digits& out) noexcept {
  std::size_t pos = 0;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) pos = 1;
  out.count = 0;
  long fraction_digits = 0;
  bool point = false;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == '.') {
      point = true;
    } else if (c >= '0' && c <= '9') {
      if (point) ++fraction_digits;
      if (out.count == 0 && c == '0') continue;
      out.digits[out.count++] = c;
    } else {
      break;
    }
  }
  (void)d;
  out.exponent = read_exponent(text, pos) - fraction_digits;
  return EncodeStatus::ok;
}

// Decimal text to sign, M and E of the format.
struct Parsed {
  EncodeStatus status;
  bool negative;
  Rounded value;
};

Parsed parse_number(std::string_view text, const Format& f, int largest_decimal,
                    int smallest_decimal) noexcept {
  const DecimalSyntax d = check_decimal(text);
  if (!d.ok) return {EncodeStatus::not_a_number, false, {}};
  if (d.zero) return {EncodeStatus::ok, d.negative, {EncodeStatus::ok, 0, f.min_exponent - 1}};
  // Far outside the format's range: no need to build the numbers.
  if (d.magnitude > largest_decimal || d.magnitude < smallest_decimal)
    return {EncodeStatus::out_of_range, d.negative, {}};
  static thread_local Digits digits;
  read_digits(text, d, digits);
  const Rounded r = round_decimal(digits.digits, digits.count, digits.exponent, f);
  return {r.status, d.negative, r};
}

}  // namespace

EncodeStatus portable_parse_float32(std::string_view text, std::uint32_t& bits) noexcept {
  EncodeStatus status;
  if (parse_float32_special(text, bits, status)) return status;
  // 3.4e38 is the largest float32, 1.4e-45 the smallest subnormal.
  const Parsed r = parse_number(text, float32_format, 38, -46);
  if (r.status != EncodeStatus::ok) return r.status;
  const std::uint32_t biased =
      r.value.exponent < float32_format.min_exponent ? 0 : static_cast<std::uint32_t>(r.value.exponent + 127);
  bits = (r.negative ? 0x80000000u : 0) | biased << 23 |
         static_cast<std::uint32_t>(r.value.significand & 0x7FFFFF);
  return EncodeStatus::ok;
}

EncodeStatus portable_parse_float64(std::string_view text, std::uint64_t& bits) noexcept {
  EncodeStatus status;
  if (parse_float64_special(text, bits, status)) return status;
  // 1.8e308 is the largest float64, 4.9e-324 the smallest subnormal.
  const Parsed r = parse_number(text, float64_format, 308, -324);
  if (r.status != EncodeStatus::ok) return r.status;
  const std::uint64_t biased = r.value.exponent < float64_format.min_exponent
                                   ? 0
                                   : static_cast<std::uint64_t>(r.value.exponent + 1023);
  bits = (r.negative ? std::uint64_t{1} << 63 : 0) | biased << 52 | (r.value.significand & 0xFFFFFFFFFFFFF);
  return EncodeStatus::ok;
}

EncodeStatus portable_parse_double_or_zero(std::string_view text, double& value) noexcept {
  const Parsed r = parse_number(text, float64_format, 308, -324);
  if (r.status == EncodeStatus::out_of_range && check_decimal(text).magnitude < 0) {
    value = 0.0;
    return EncodeStatus::ok;
  }
  if (r.status != EncodeStatus::ok) return r.status;
  const std::uint64_t biased = r.value.exponent < float64_format.min_exponent
                                   ? 0
                                   : static_cast<std::uint64_t>(r.value.exponent + 1023);
  const std::uint64_t bits =
      (r.negative ? std::uint64_t{1} << 63 : 0) | biased << 52 | (r.value.significand & 0xFFFFFFFFFFFFF);
  std::memcpy(&value, &bits, 8);
  return EncodeStatus::ok;
}

EncodeStatus portable_parse_float80(std::string_view text, Extended& x) noexcept {
  EncodeStatus status;
  if (parse_float80_special(text, x, status)) return status;
  // 1.19e4932 is the largest float80, 3.6e-4951 the smallest subnormal.
  const Parsed r = parse_number(text, float80_format, 4932, -4951);
  if (r.status != EncodeStatus::ok) return r.status;
  x.negative = r.negative;
  x.exponent = r.value.exponent < float80_format.min_exponent
                   ? 0
                   : static_cast<std::uint16_t>(r.value.exponent + 16383);
  x.significand = r.value.significand;
  return EncodeStatus::ok;
}

}  // namespace records
