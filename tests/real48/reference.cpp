// SPDX-License-Identifier: MIT
#include "reference.h"

#include "support.h"

namespace reference {

namespace {

// Recomputes Real48 arithmetic, parsing and formatting in plain steps, so that tests can hold the
// library's results against it. The arithmetic unpacks its operands, works on significands widened
// by eight guard bits, rounds and packs again. scale multiplies or divides by a power of ten;
// parse uses it after gathering digits through times_ten and add, and digits uses it to bring a
// value between 1 and 10, from where format builds the text. An empty optional stands for
// overflow, a power out of range or rejected text. No state is kept between calls.
__extension__ typedef unsigned __int128 u128;

// The magnitude is m * 2^(exponent - 168), with m from 2^39 to 2^40 - 1. One is exponent 129 with
// m = 2^39.
struct Parts {
  bool negative;
  int exponent;
  std::uint64_t m;  // 40 bits with the leading one
};

bool zero(Real48 x) { return x.bytes[0] == 0; }

// The sign sits in the bit where the leading one would be, so that one is put back here. Zero must
// be ruled out first, since it would gain a leading one too.
Parts unpack(Real48 x) {
  std::uint64_t low = 0;
  for (int i = 1; i <= 5; ++i) low |= std::uint64_t{x.bytes[i]} << (8 * (i - 1));
  return {(low >> 39) != 0, x.bytes[0], (low & ((std::uint64_t{1} << 39) - 1)) | (std::uint64_t{1} << 39)};
}

// The exponent must already be within 1 to 255: the cast keeps just its low eight bits. The
// leading one of m is masked off to make place for the sign.
Real48 pack(bool negative, int exponent, std::uint64_t m) {
  std::uint64_t low = (m & ((std::uint64_t{1} << 39) - 1)) | (std::uint64_t{negative} << 39);
  Real48 x{};
  x.bytes[0] = static_cast<std::uint8_t>(exponent);
  for (int i = 1; i <= 5; ++i) x.bytes[i] = static_cast<std::uint8_t>(low >> (8 * (i - 1)));
  return x;
}

const std::uint64_t two47 = std::uint64_t{1} << 47;
const std::uint64_t two48 = std::uint64_t{1} << 48;

// Takes w from 2^47 up to 2^48, its low eight bits being guard bits; adding 128 rounds half up.
// From w = 2^48 - 128 the carry reaches 2^48 and becomes 2^47 with e one higher. The range of e is
// tested after that carry, so a value that rounds up to e = 1 survives. Underflow gives a zero
// without a sign, whatever s is.
std::optional<Real48> finish(bool s, int e, std::uint64_t w) {
  w += 128;
  if (w >= two48) {
    w = two47;
    e += 1;
  }
  std::uint64_t m = w >> 8;
  if (e <= 0) return Real48{};
  if (e >= 256) return std::nullopt;
  return pack(s, e, m);
}

const char* const table[10] = {
    "81 00 00 00 00 00", "8E 00 00 00 40 1C", "9B 00 00 20 BC 3E", "A8 00 10 A5 D4 68", "B6 04 BF C9 1B 0E",
    "C3 AC C5 EB 78 2D", "D0 CD CE 1B C2 53", "DE F9 78 39 3F 01", "EB 2B A8 AD C5 1D", "F8 C9 7B CE 97 40"};

bool digit(char c) { return c >= '0' && c <= '9'; }
bool hex_digit(char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Needs a character that hex_digit accepts. Setting bit 0x20 turns capitals into small letters:
// 'B' becomes 'b' and gives 11.
int hex_value(char c) { return digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// parse_exponent, literally; positions relative to the text after the letter.
std::optional<std::pair<std::int64_t, std::size_t>> exponent_of(const std::string& t) {
  std::size_t i = 0;
  if (i == t.size()) return std::nullopt;
  bool minus = false;
  if (t[i] == '+' || t[i] == '-') {
    minus = t[i] == '-';
    ++i;
    if (i == t.size()) return std::nullopt;
  }
  std::uint64_t v = 0;
  if (t[i] == '$') {
    ++i;
    if (i == t.size()) return std::nullopt;
    while (i < t.size() && hex_digit(t[i])) {
      v = 16 * v + static_cast<std::uint64_t>(hex_value(t[i]));
      if (v >= (std::uint64_t{1} << 32)) return std::nullopt;
      ++i;
    }
    // The 32-bit two's complement reading applies just when the digits end the text: $FFFFFFFF is
    // then -1. With more text behind it, the same number goes on to the limits below and is
    // refused.
    if (i == t.size()) {
      std::int64_t s = v >= (std::uint64_t{1} << 31) ? static_cast<std::int64_t>(v) - (std::int64_t{1} << 32)
                                                     : static_cast<std::int64_t>(v);
      if (minus) s = -s;
      if (s == (std::int64_t{1} << 31)) s = -s;  // 32-bit wrap of -(-2^31)
      return std::make_pair(s, i);
    }
  } else {
    while (i < t.size() && digit(t[i])) {
      // The test comes before the multiplication, so 2147483647 passes (214748364 is below 2^28
      // when the last digit arrives) and v stays below 2^32.
      if (v >= (std::uint64_t{1} << 28)) return std::nullopt;
      v = 10 * v + static_cast<std::uint64_t>(t[i] - '0');
      ++i;
    }
  }
  // Also the result when no digit was read: "+x" gives exponent 0 and position 1, leaving the x to
  // the caller.
  if (v == 0) return std::make_pair(std::int64_t{0}, i);
  if (minus) {
    if (v > (std::uint64_t{1} << 31)) return std::nullopt;
    return std::make_pair(-static_cast<std::int64_t>(v), i);
  }
  if (v > (std::uint64_t{1} << 31) - 1) return std::nullopt;
  return std::make_pair(static_cast<std::int64_t>(v), i);
}

}  // namespace

// Ten is 8 * 1.25: s becomes w * 5/4 and the exponent rises by 3. One goes from 129 to 132 with
// significand 1.25. The guard bits make the quarter and the halving exact, so adding 128 is the
// one rounding. The result is packed as positive, so x must not be negative.
std::optional<Real48> times_ten(Real48 x) {
  if (zero(x)) return x;
  Parts p = unpack(x);
  std::uint64_t w = p.m << 8;
  std::uint64_t s = w + w / 4;
  int e = p.exponent;
  if (s >= two48) {
    s /= 2;
    e += 1;
  }
  s += 128;
  if (s >= two48) {
    s = two47;
    e += 1;
  }
  e += 3;
  if (e >= 256) return std::nullopt;
  return pack(false, e, s >> 8);
}

// Adds magnitudes and keeps the sign of the operand with the larger exponent, so both operands
// need the same sign; parse passes non-negative ones.
std::optional<Real48> add(Real48 x, Real48 y) {
  if (zero(y)) return x;
  if (zero(x)) return y;
  Parts a = unpack(x), b = unpack(y);
  Real48 larger = a.exponent >= b.exponent ? x : y;
  Parts l = a.exponent >= b.exponent ? a : b;
  Parts s = a.exponent >= b.exponent ? b : a;
  int d = l.exponent - s.exponent;
  // From 41 places on, the smaller operand shifts to less than 128, under half a unit, and could
  // not change the rounded result.
  if (d >= 41) return larger;
  std::uint64_t t = (l.m << 8) + ((s.m << 8) >> d);
  int e = l.exponent;
  if (t >= two48) {
    t /= 2;
    e += 1;
  }
  return finish(l.negative, e, t);
}

std::optional<Real48> multiply(Real48 x, Real48 y) {
  if (zero(x) || zero(y)) return Real48{};
  Parts a = unpack(x), b = unpack(y);
  u128 full = static_cast<u128>(a.m << 8) * static_cast<u128>(b.m << 8);
  std::uint64_t p = static_cast<std::uint64_t>(full >> 48);
  int e = a.exponent + b.exponent - 128;
  // The product of two widened significands, cut by 48 bits, lies between 2^46 and 2^48, so one
  // doubling is enough. For 1 * 1 it is 2^46 with e = 130, which becomes 2^47 with e = 129.
  if (p < two47) {
    p *= 2;
    e -= 1;
  }
  return finish(a.negative != b.negative, e, p);
}

// y must not be zero, which scale ensures by dividing by powers of ten.
std::optional<Real48> divide(Real48 x, Real48 y) {
  if (zero(x)) return Real48{};
  Parts a = unpack(x), b = unpack(y);
  // Restoring long division: 42 quotient bits, the first for 2^41.
  std::uint64_t remainder = a.m, q = 0;
  for (int step = 0; step < 42; ++step) {
    q <<= 1;
    if (remainder >= b.m) {
      remainder -= b.m;
      q |= 1;
    }
    remainder <<= 1;
  }
  // The quotient is a.m * 2^41 / b.m rounded down, so w lies between 2^46 and 2^48. For 1 / 10 it
  // is 0.8 * 2^47 with e = 126; doubling gives 1.6 * 2^47 with e = 125, that is 1.6 / 16.
  std::uint64_t w = q << 6;
  int e = a.exponent - b.exponent + 129;
  if (w < two47) {
    w *= 2;
    e -= 1;
  }
  return finish(a.negative != b.negative, e, w);
}

Real48 from_integer(std::int32_t a) {
  if (a == 0) return Real48{};
  // Widened first, because -2^31 has no positive counterpart in 32 bits.
  std::int64_t wide = a;
  bool negative = wide < 0;
  std::uint64_t magnitude = static_cast<std::uint64_t>(negative ? -wide : wide);
  int k = 0;
  while ((magnitude >> (k + 1)) != 0) ++k;
  return pack(negative, 129 + k, magnitude << (39 - k));
}

Real48 power_of_ten(int n) {
  // The table steps by 10^4 and times_ten fills in the rest: 10^38 is table[9], 10^36, times ten
  // twice. n must be 0 to 39.
  Real48 p = real48::from_hex(table[n / 4]);
  for (int i = 0; i < n % 4; ++i) p = *times_ten(p);
  return p;
}

std::optional<Real48> scale(Real48 x, int k) {
  if (k < -38 || k > 38) return std::nullopt;
  Real48 p = power_of_ten(k < 0 ? -k : k);
  // Negative powers divide, since 10^-1 has no exact Real48 while 10 has.
  return k >= 0 ? multiply(x, p) : divide(x, p);
}

std::optional<Parsed> parse(const std::string& t) {
  if (t.empty()) return std::nullopt;
  std::size_t i = 0;
  char first = t[0];
  if (first == '+' || first == '-') ++i;
  Real48 acc{};
  auto take = [&](char c) {
    std::optional<Real48> ten = times_ten(acc);
    if (!ten) return false;
    std::optional<Real48> sum = add(*ten, from_integer(c - '0'));
    if (!sum) return false;
    acc = *sum;
    return true;
  };
  std::size_t integer_digits = 0;
  while (i < t.size() && digit(t[i])) {
    if (!take(t[i])) return std::nullopt;
    ++integer_digits;
    ++i;
  }
  std::int64_t n = 0;
  // A point is enough without any digits, so "." parses as zero.
  if (integer_digits == 0 && (i == t.size() || t[i] != '.')) return std::nullopt;
  if (i < t.size() && t[i] == '.') {
    ++i;
    std::int64_t fraction_digits = 0;
    while (i < t.size() && digit(t[i])) {
      if (!take(t[i])) return std::nullopt;
      ++fraction_digits;
      ++i;
    }
    n = -fraction_digits;
  }
  if (i < t.size() && (t[i] == 'E' || t[i] == 'e')) {
    ++i;
    auto e = exponent_of(t.substr(i));
    if (!e) return std::nullopt;
    if (e->first < -63 || e->first > 63) return std::nullopt;
    n += e->first;
    i += e->second;
  }
  // Two divisions reach beyond the limit of 38: "1.5e-40" has digits 15 and n = -41, so it is
  // divided by 10^36 and then by 10^5. The first one cannot overflow, hence the plain dereference.
  if (n < -36) {
    acc = *scale(acc, -36);
    n += 36;
  }
  if (n < -38 || n > 38) return std::nullopt;
  std::optional<Real48> r = scale(acc, static_cast<int>(n));
  if (!r) return std::nullopt;
  // The sign goes on last, so "-0" and a negative number that underflows give a zero without it.
  if (!zero(*r) && first == '-') r->bytes[5] |= 0x80;
  return Parsed{*r, t.size() - i};
}

Digits digits(Real48 x) {
  if (zero(x)) return {"000000000000", 0};
  Real48 magnitude = x;
  magnitude.bytes[5] &= 0x7F;
  int e = x.bytes[0];
  int n = (77 * (e - 128) + 5);
  // Division rounding towards minus infinity. For e = 1, n is -9774 and becomes -39, which the
  // next line raises to -38, the largest power scale accepts.
  n = n >= 0 ? n / 256 : -((-n + 255) / 256);
  if (n == -39) n = -38;
  Real48 v = *scale(magnitude, -n);
  if (v.bytes[0] < 129) {
    v = *times_ten(v);
    n -= 1;
  }
  // v in fixed point, 4 integer bits and 44 fraction bits; twelve times: the integer
  // bits are a digit, then clear them and multiply by ten.
  Parts p = unpack(v);
  std::uint64_t fixed = (p.m << 8) >> (132 - p.exponent);
  std::string s;
  for (int i = 0; i < 12; ++i) {
    s += static_cast<char>('0' + (fixed >> 44));
    fixed = (fixed & ((std::uint64_t{1} << 44) - 1)) * 10;
  }
  return {s, n};
}

// The shown value is the twelve digits rounded half up to k significant ones: an integer R
// of k digits (10^k after a carry) times 10^(e + 1 - k). From there the text follows the
// rules directly, without the library's digit-by-digit layout: scientific prints R's digits
// around a point; fixed prints the shown value counted in units of 10^-D, with the point
// put D places from the right.
std::string format(Real48 x, int form) {
  if (form < -11) form = -11;
  if (form > 11) form = 11;
  const Digits d = digits(x);
  const std::uint64_t twelve = std::stoull(d.digits);  // d1..d12: the value is 0.d1d2... * 10^(e + 1)
  const int e = d.exponent;
  auto power = [](int n) {
    std::uint64_t p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
  };
  // With k = 0 the unit is 10^12, so the result is 1 when the first digit is 5 or more, else 0.
  auto rounded = [&](int k) -> std::uint64_t {  // 0 <= k <= 12
    const std::uint64_t unit = power(12 - k);
    return (twelve + unit / 2) / unit;
  };
  const std::string sign_bit = (x.bytes[5] & 0x80) != 0 ? "-" : "";
  if (form < 0) {
    const int shown = -form;
    std::uint64_t r = rounded(shown);
    int exponent = e;
    if (r == power(shown)) {  // 9.99.. rounded up to 10: one digit fewer, a power higher
      r /= 10;
      exponent += 1;
    }
    std::string kept = std::to_string(r);
    kept.insert(0, static_cast<std::size_t>(shown) - kept.size(), '0');
    std::string out = sign_bit.empty() ? " " : "-";
    out += kept.substr(0, 1);
    // Appended piece by piece: GCC 12 at -O3 takes "." + a temporary string for an
    // overlapping copy (a false -Wrestrict).
    if (shown >= 2) out.append(".").append(kept, 1);
    const int a = exponent < 0 ? -exponent : exponent;
    out += exponent >= 0 ? "E+" : "E-";
    out += std::to_string(a / 10) + std::to_string(a % 10);
    return out;
  }
  // Fixed: D = form decimals, at most 11 significant digits.
  const int wanted = form + e + 1;  // significant digits down to the D-th decimal
  const int k = wanted < 11 ? wanted : 11;
  const std::uint64_t r = k < 0 ? 0 : rounded(k);
  // Shown value in units of 10^-D: r * 10^(e + 1 - k + D), an integer since k <= D + e + 1.
  std::string units =
      r == 0 ? "0" : std::to_string(r) + std::string(static_cast<std::size_t>(wanted - k), '0');
  // Leaves at least one digit before the point: 0.0078 with two decimals gives r = 1, padded to
  // "001" and shown as 0.01.
  if (units.size() < static_cast<std::size_t>(form) + 1)
    units.insert(0, static_cast<std::size_t>(form) + 1 - units.size(), '0');
  const std::size_t point = units.size() - static_cast<std::size_t>(form);
  std::string out = sign_bit + units.substr(0, point);
  if (form > 0) out.append(".").append(units, point);
  return out;
}

// Judges the whole text by its form alone, not by range. Unlike exponent_of, it demands a digit
// after the exponent letter, its sign or "$".
bool matches_number_syntax(const std::string& t) {
  std::size_t i = 0, n = t.size();
  if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t before = i;
  while (i < n && digit(t[i])) ++i;
  bool integer_part = i > before;
  if (i < n && t[i] == '.') {
    ++i;
    while (i < n && digit(t[i])) ++i;
  } else if (!integer_part) {
    return false;
  }
  if (i == n) return true;
  if (t[i] != 'E' && t[i] != 'e') return false;
  ++i;
  if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
  if (i < n && t[i] == '$') {
    ++i;
    std::size_t start = i;
    while (i < n && hex_digit(t[i])) ++i;
    return i > start && i == n;
  }
  std::size_t start = i;
  while (i < n && digit(t[i])) ++i;
  return i > start && i == n;
}

}  // namespace reference
