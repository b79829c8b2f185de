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
//   From text: the decimal D * 10^k exactly as a big quotient with P + 2 or more bits and a
//   sticky remainder, rounded once to nearest, ties to even, with subnormals.
#include <algorithm>
#include <cstring>

#include "records/float_text.h"

namespace records {
namespace {

__extension__ typedef unsigned __int128 u128;

// An unsigned big integer, little-endian 32-bit limbs. Room for the largest number either
// conversion makes: 5^16447 * 2^68 (a float80 subnormal's midpoint as a decimal integer),
// about 38,260 bits; and 10^9050 * 2^70 when reading a 4096-digit text.
struct Big {
  static constexpr std::size_t capacity = 1240;  // 39,680 bits
  std::uint32_t limb[capacity];
  std::size_t size = 0;

  void set(u128 v) noexcept {
    size = 0;
    while (v != 0) {
      limb[size++] = static_cast<std::uint32_t>(v);
      v >>= 32;
    }
  }
  bool is_zero() const noexcept { return size == 0; }
  std::size_t bit_length() const noexcept {
    if (size == 0) return 0;
    return 32 * (size - 1) + static_cast<std::size_t>(32 - __builtin_clz(limb[size - 1]));
  }
  void multiply(std::uint32_t factor) noexcept {
    std::uint64_t carry = 0;
    for (std::size_t k = 0; k < size; ++k) {
      const std::uint64_t product = std::uint64_t{limb[k]} * factor + carry;
      limb[k] = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0 && size < capacity) limb[size++] = static_cast<std::uint32_t>(carry);
  }
  void add(std::uint32_t n) noexcept {
    for (std::size_t k = 0; n != 0; ++k) {
      if (k == size) {
        if (size == capacity) return;
        limb[size++] = 0;
      }
      const std::uint64_t sum = std::uint64_t{limb[k]} + n;
      limb[k] = static_cast<std::uint32_t>(sum);
      n = static_cast<std::uint32_t>(sum >> 32);
    }
  }
  // *= 5^n, thirteen fives at a time (5^13 = 1220703125 < 2^32).
  void multiply_by_power_of_five(std::size_t n) noexcept {
    for (; n >= 13; n -= 13) multiply(1220703125u);
    std::uint32_t rest = 1;
    for (; n > 0; --n) rest *= 5;
    multiply(rest);
  }
  // *= 10^n, nine tens at a time.
  void multiply_by_power_of_ten(std::size_t n) noexcept {
    for (; n >= 9; n -= 9) multiply(1000000000u);
    std::uint32_t rest = 1;
    for (; n > 0; --n) rest *= 10;
    multiply(rest);
  }
  void shift_left(std::size_t bits) noexcept {
    if (size == 0) return;
    const std::size_t words = bits / 32, rest = bits % 32;
    const std::size_t grown = size + words + 1 > capacity ? capacity - words - 1 : size;
    limb[grown + words] = 0;
    for (std::size_t k = grown; k-- > 0;) {
      const std::uint64_t wide = std::uint64_t{limb[k]} << rest;
      limb[k + words + 1] |= static_cast<std::uint32_t>(wide >> 32);
      limb[k + words] = static_cast<std::uint32_t>(wide);
    }
    for (std::size_t k = 0; k < words; ++k) limb[k] = 0;
    size = grown + words + 1;
    trim();
  }
  void shift_right_one() noexcept {
    for (std::size_t k = 0; k < size; ++k) limb[k] = limb[k] >> 1 | (k + 1 < size ? limb[k + 1] << 31 : 0);
    trim();
  }
  // /= d, returning the remainder.
  std::uint32_t divide(std::uint32_t d) noexcept {
    std::uint64_t remainder = 0;
    for (std::size_t k = size; k-- > 0;) {
      const std::uint64_t part = remainder << 32 | limb[k];
      limb[k] = static_cast<std::uint32_t>(part / d);
      remainder = part % d;
    }
    trim();
    return static_cast<std::uint32_t>(remainder);
  }
  void trim() noexcept {
    while (size > 0 && limb[size - 1] == 0) --size;
  }
};

int compare(const Big& a, const Big& b) noexcept {
  if (a.size != b.size) return a.size < b.size ? -1 : 1;
  for (std::size_t k = a.size; k-- > 0;)
    if (a.limb[k] != b.limb[k]) return a.limb[k] < b.limb[k] ? -1 : 1;
  return 0;
}

// a -= b, for a >= b.
void subtract(Big& a, const Big& b) noexcept {
  std::int64_t borrow = 0;
  for (std::size_t k = 0; k < a.size; ++k) {
    std::int64_t d = static_cast<std::int64_t>(a.limb[k]) - (k < b.size ? b.limb[k] : 0) - borrow;
    borrow = d < 0;
    if (d < 0) d += std::int64_t{1} << 32;
    a.limb[k] = static_cast<std::uint32_t>(d);
  }
  a.trim();
}

// The binary formats: P significand bits (the integer bit counted), the exponent range.
struct Format {
  int precision;
  int min_exponent;  // of the smallest normal: -126, -1022, -16382
  int max_exponent;  // of the largest finite: 127, 1023, 16383
};
constexpr Format float32_format{24, -126, 127};
constexpr Format float64_format{53, -1022, 1023};
constexpr Format float80_format{64, -16382, 16383};

// ---------------------------------------------------------------------------------------
// To text
// ---------------------------------------------------------------------------------------

// The plain form of std::to_chars: fixed or scientific, whichever is shorter, fixed on a tie.
// digits[0..n) the significant digits (no leading or trailing zero), exponent that of the
// first; integer_digits, when the fixed form of an integer is taken, the value's own digits.
char* put_plain(char* p, bool negative, const char* digits, std::size_t n, long exponent,
                const char* integer_digits, std::size_t integer_length) noexcept {
  if (negative) *p++ = '-';
  const std::size_t magnitude = static_cast<std::size_t>(exponent < 0 ? -exponent : exponent);
  const std::size_t scientific = n + (n > 1 ? 1 : 0) + 2 +
                                 (magnitude < 10     ? 2
                                  : magnitude < 100  ? 2
                                  : magnitude < 1000 ? 3
                                                     : 4);
  std::size_t fixed;
  if (exponent < 0) {
    fixed = 2 + (magnitude - 1) + n;  // "0." zeros digits
  } else if (static_cast<std::size_t>(exponent) + 1 >= n) {
    fixed = static_cast<std::size_t>(exponent) + 1;
  } else {
    fixed = n + 1;
  }
  if (scientific < fixed) {
    *p++ = digits[0];
    if (n > 1) {
      *p++ = '.';
      std::memcpy(p, digits + 1, n - 1);
      p += n - 1;
    }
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
  if (exponent < 0) {
    *p++ = '0';
    *p++ = '.';
    std::memset(p, '0', magnitude - 1);
    p += magnitude - 1;
    std::memcpy(p, digits, n);
    return p + n;
  }
  const auto e = static_cast<std::size_t>(exponent);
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

// a += b.
void add(Big& a, const Big& b) noexcept {
  std::uint64_t carry = 0;
  const std::size_t n = std::max(a.size, b.size);
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint64_t sum =
        std::uint64_t{k < a.size ? a.limb[k] : 0} + (k < b.size ? b.limb[k] : 0) + carry;
    a.limb[k] = static_cast<std::uint32_t>(sum);
    carry = sum >> 32;
  }
  a.size = n;
  if (carry != 0 && n < Big::capacity) a.limb[a.size++] = static_cast<std::uint32_t>(carry);
}

void assign(Big& a, const Big& b) noexcept {
  std::memcpy(a.limb, b.limb, b.size * sizeof b.limb[0]);
  a.size = b.size;
}

// out = a * b (out is neither).
void multiply(Big& out, const Big& a, const Big& b) noexcept {
  const std::size_t n = std::min(a.size + b.size, Big::capacity);
  std::memset(out.limb, 0, n * sizeof out.limb[0]);
  for (std::size_t i = 0; i < b.size; ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < a.size && i + j < n; ++j) {
      const std::uint64_t t = std::uint64_t{a.limb[j]} * b.limb[i] + out.limb[i + j] + carry;
      out.limb[i + j] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    if (i + a.size < n) out.limb[i + a.size] = static_cast<std::uint32_t>(carry);
  }
  out.size = n;
  out.trim();
}

// (a + b) against c.
int compare_sum(const Big& a, const Big& b, const Big& c) noexcept {
  static thread_local Big sum;
  assign(sum, a);
  add(sum, b);
  return compare(sum, c);
}

// The shortest text of M * 2^Q (M > 0) by the free-format digit generation of Steele and
// White as Burger and Dybvig state it: v = r / s, the midpoints to the neighbours at
// v - mminus / s and v + mplus / s; lower_gap_halved: M is the smallest significand of a
// binade above the lowest, so the neighbour below is half as far as the one above. A text on
// a midpoint reads back as this float when M is even (ties to even), so then the bounds count.
char* put_shortest(char* p, bool negative, std::uint64_t m, int q, bool lower_gap_halved) noexcept {
  static thread_local Big r, s, mplus, mminus, twice;
  const bool even = (m & 1) == 0;
  const int scale = lower_gap_halved ? 2 : 1;  // r and s doubled once more for the halved gap
  if (q >= 0) {
    r.set(m);
    r.shift_left(static_cast<std::size_t>(q + scale));
    s.set(u128{1} << scale);
    mplus.set(1);
    mplus.shift_left(static_cast<std::size_t>(q + scale - 1));
    mminus.set(1);
    mminus.shift_left(static_cast<std::size_t>(q));
  } else {
    r.set(u128{m} << scale);
    s.set(1);
    s.shift_left(static_cast<std::size_t>(scale - q));
    mplus.set(u128{1} << (scale - 1));
    mminus.set(1);
  }
  // k with 10^(k-1) <= v < 10^k, from log10(2) ~ 1233 / 4096, then made exact below.
  int bits = 0;
  for (std::uint64_t t = m; t != 0; t >>= 1) ++bits;
  const int binary_exponent = bits - 1 + q;
  int k = binary_exponent >= 0 ? (binary_exponent * 1233) >> 12 : -((-binary_exponent * 1233 + 4095) >> 12);
  // 10^|k| once, then each small number times it (a big power times a few limbs is cheap).
  static thread_local Big power, product;
  power.set(1);
  power.multiply_by_power_of_ten(static_cast<std::size_t>(k >= 0 ? k : -k));
  Big* const scaled[3] = {&r, &mplus, &mminus};
  for (std::size_t i = 0; i < (k >= 0 ? 1u : 3u); ++i) {
    Big& n = k >= 0 ? s : *scaled[i];
    multiply(product, power, n);
    assign(n, product);
  }
  // The high bound below one, just: (r + mplus) / s < 1 (<= 1 when ties count).
  while (even ? compare_sum(r, mplus, s) > 0 : compare_sum(r, mplus, s) >= 0) {
    s.multiply(10);
    ++k;
  }
  while (true) {
    assign(twice, r);
    add(twice, mplus);
    twice.multiply(10);
    if (even ? compare(twice, s) > 0 : compare(twice, s) >= 0) break;
    r.multiply(10);
    mplus.multiply(10);
    mminus.multiply(10);
    --k;
  }
  char digits[32];
  std::size_t n = 0;
  while (n < sizeof digits) {
    r.multiply(10);
    mplus.multiply(10);
    mminus.multiply(10);
    int d = 0;
    while (compare(r, s) >= 0) {
      subtract(r, s);
      ++d;
    }
    const int to_low = compare(r, mminus);
    const bool low = even ? to_low <= 0 : to_low < 0;
    const int to_high = compare_sum(r, mplus, s);
    const bool high = even ? to_high >= 0 : to_high > 0;
    if (!low && !high) {
      digits[n++] = static_cast<char>('0' + d);
      continue;
    }
    if (low && high) {
      // Both in reach: the nearer, an exact half to the even digit.
      assign(twice, r);
      add(twice, r);
      const int half = compare(twice, s);
      if (half > 0 || (half == 0 && d % 2 == 1)) ++d;
    } else if (high) {
      ++d;
    }
    digits[n++] = static_cast<char>('0' + d);
    break;
  }
  while (n > 1 && digits[n - 1] == '0') --n;
  // An integer float has its own digits in the fixed form (as printf's %.0f gives them).
  char integer[40];
  std::size_t integer_length = 0;
  if (q >= 0 && q < 64) {
    u128 v = u128{m} << q;
    char reversed[40];
    do {
      reversed[integer_length++] = static_cast<char>('0' + static_cast<int>(v % 10));
      v /= 10;
    } while (v != 0);
    for (std::size_t i = 0; i < integer_length; ++i) integer[i] = reversed[integer_length - 1 - i];
  }
  return put_plain(p, negative, digits, n, k - 1, integer_length ? integer : nullptr, integer_length);
}

// ---------------------------------------------------------------------------------------
// From text
// ---------------------------------------------------------------------------------------

struct Rounded {
  EncodeStatus status;
  std::uint64_t significand;  // M < 2^P
  int exponent;               // E of a normal M; min_exponent - 1 for a subnormal
};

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
  const bool sticky = !a.is_zero();

  // quotient * 2^binary (+ sticky) to M * 2^(E - P + 1), E held at or above min_exponent.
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

// The text's decimal number as digits without leading zeros and a power of ten.
struct Digits {
  char digits[float_text_limit];
  std::size_t count;
  long exponent;
};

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
  // The explicit exponent is within +-1e9; check_decimal's magnitude bounds what matters.
  long exponent = 0;
  if (pos < text.size()) {
    ++pos;
    bool negative = false;
    if (text[pos] == '-' || text[pos] == '+') negative = text[pos++] == '-';
    for (; pos < text.size(); ++pos)
      exponent = std::min<long>(exponent * 10 + (text[pos] - '0'), 1000000000L);
    if (negative) exponent = -exponent;
  }
  (void)d;
  out.exponent = exponent - fraction_digits;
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

char* portable_put_float32(char* p, float value) noexcept {
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  const std::uint32_t exponent = bits >> 23 & 0xFF, fraction = bits & 0x7FFFFF;
  const bool negative = bits >> 31;
  if (exponent == 0xFF) {
    if (fraction != 0) return put_float32_nan(p, bits);
    std::memcpy(p, negative ? "-inf" : "inf", negative ? 4 : 3);
    return p + (negative ? 4 : 3);
  }
  if (exponent == 0 && fraction == 0) {
    if (negative) *p++ = '-';
    *p++ = '0';
    return p;
  }
  const std::uint64_t m = exponent == 0 ? fraction : (fraction | 0x800000);
  const int q = (exponent == 0 ? 1 : static_cast<int>(exponent)) - 127 - 23;
  return put_shortest(p, negative, m, q, fraction == 0 && exponent > 1);
}

char* portable_put_float64(char* p, double value) noexcept {
  std::uint64_t bits;
  std::memcpy(&bits, &value, 8);
  const std::uint64_t exponent = bits >> 52 & 0x7FF, fraction = bits & 0xFFFFFFFFFFFFF;
  const bool negative = bits >> 63;
  if (exponent == 0x7FF) {
    if (fraction != 0) return put_float64_nan(p, bits);
    std::memcpy(p, negative ? "-inf" : "inf", negative ? 4 : 3);
    return p + (negative ? 4 : 3);
  }
  if (exponent == 0 && fraction == 0) {
    if (negative) *p++ = '-';
    *p++ = '0';
    return p;
  }
  const std::uint64_t m = exponent == 0 ? fraction : (fraction | 0x10000000000000);
  const int q = (exponent == 0 ? 1 : static_cast<int>(exponent)) - 1023 - 52;
  return put_shortest(p, negative, m, q, fraction == 0 && exponent > 1);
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
