// SPDX-License-Identifier: MIT
// float80's text both ways by the 128-bit conversions, against the C++ library's own printer
// (std::to_chars of the x87 long double) and strtold: every class of pattern, both ends of the
// exponent range, the binades' lower ends where the gap below is half, ties. And the table of
// powers of ten recomputed with big integers. RECORDS_FLOAT80_SWEEP=N in the environment runs
// N random patterns instead of the default (a larger run by hand).
#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "records/big_integer.h"
#include "records/float80_powers.h"
#include "records/float_text.h"
#include "tests/support/x87_bits.h"

namespace {

using records::Extended;

std::string describe(Extended x) {
  char text[64];
  std::snprintf(text, sizeof text, "%s%04x:%016llx", x.negative ? "-" : "+", x.exponent,
                static_cast<unsigned long long>(x.significand));
  return text;
}

std::string put_text(char* (*put)(char*, Extended), Extended x) {
  char out[records::float_text_room];
  char* end = put(out, x);
  return end == nullptr ? std::string("(none)") : std::string(out, static_cast<std::size_t>(end - out));
}

#ifndef RECORDS_SWEEP_DIVISOR
#define RECORDS_SWEEP_DIVISOR 1  // the build of the exact readers alone divides, being slower
#endif

std::size_t sweep_size(std::size_t fallback) {
  const char* n = std::getenv("RECORDS_FLOAT80_SWEEP");
  return n != nullptr ? static_cast<std::size_t>(std::strtoull(n, nullptr, 10)) : fallback;
}

// Numbers of every class: any exponent, or one near the ends or near one, or zero (subnormal);
// significands random, with few significant bits (short decimals), all ones, or 2^63.
Extended random_number(std::mt19937_64& random) {
  Extended x{(random() & 1) != 0, 0, random()};
  switch (random() % 8) {
    case 0:
      x.exponent = 0;
      x.significand >>= 1 + random() % 63;  // subnormal, of any size
      break;
    case 1:
      x.exponent = static_cast<std::uint16_t>(1 + random() % 40);
      break;
    case 2:
      x.exponent = static_cast<std::uint16_t>(0x7FFE - random() % 40);
      break;
    case 3:
      x.exponent = static_cast<std::uint16_t>(16446 + random() % (random() % 2 ? 8 : 70));  // integers from 2^63
      break;
    case 4:
      x.exponent = static_cast<std::uint16_t>(16383 + static_cast<int>(random() % 400) - 200);
      break;
    default:
      x.exponent = static_cast<std::uint16_t>(1 + random() % 0x7FFE);
      break;
  }
  switch (random() % 6) {
    case 0:
      x.significand &= ~std::uint64_t{0} << (random() % 64);  // few significant bits
      break;
    case 1:
      x.significand = 0;  // 2^63 once the integer bit is in: the gap below is half
      break;
    case 2:
      x.significand = ~std::uint64_t{0};
      break;
    default:
      break;
  }
  if (x.exponent != 0)
    x.significand |= std::uint64_t{1} << 63;
  else
    x.significand &= ~(std::uint64_t{1} << 63);  // not a pseudo-denormal
  return x;
}

#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384

std::string library_text(Extended x) {
  char out[128];
  const auto r = std::to_chars(out, out + sizeof out, test_support::as_long_double(x));
  return std::string(out, r.ptr);
}

Extended library_read(const std::string& text) {
  return test_support::from_long_double(std::strtold(text.c_str(), nullptr));
}

bool same(Extended a, Extended b) {
  return a.negative == b.negative && a.exponent == b.exponent && a.significand == b.significand;
}

// The fast text where it answers, and the whole conversion always, as the library writes it.
void expect_library_text(Extended x, int& failures) {
  const std::string expected = library_text(x), whole = put_text(records::put_float80, x),
                    fast = put_text(records::fast_put_float80, x);
  if (whole != expected || (fast != "(none)" && fast != expected)) {
    ++failures;
    ADD_FAILURE() << describe(x) << ": library " << expected << ", put_float80 " << whole << ", fast " << fast;
  }
}

TEST(Float80Text, RandomNumbersAsTheLibraryWritesThem) {
  std::mt19937_64 random(80);
  int failures = 0;
  const std::size_t count = sweep_size(400000);
  for (std::size_t k = 0; k < count && failures < 10; ++k) expect_library_text(random_number(random), failures);
}

// Each exponent once with a random significand, once with 2^63 and once with all ones:
// every power of ten the conversion scales by.
TEST(Float80Text, EveryExponentAsTheLibraryWritesIt) {
  std::mt19937_64 random(81);
  int failures = 0;
  for (std::uint32_t e = 0; e <= 0x7FFE && failures < 10; ++e) {
    const std::uint64_t integer_bit = e == 0 ? 0 : std::uint64_t{1} << 63;
    for (std::uint64_t m : {(random() >> 1) | integer_bit, integer_bit | (e == 0 ? 1 : 0), ~std::uint64_t{0} >> (e == 0)})
      expect_library_text({(random() & 1) != 0, static_cast<std::uint16_t>(e), m}, failures);
  }
}

// Values users write: the fast path itself answers for them (not the exact code).
TEST(Float80Text, CommonValuesTakeTheFastPath) {
  const char* const texts[] = {"1",       "0.1",         "12.5", "-2",      "3.141592653589793238",
                               "1e-300",  "6.02214076e23", "100", "0.001",  "1.18973149535723176502e4932",
                               "3.6451995318824746025e-4951", "4.9406564584124654e-324", "36028797018963968e9", "18446744073709551616",
                               "147573952589676412928", "9223372036854775808", "99999999999999999999",
                               "100000000000000000000000", "123456789012345678901234567"};
  for (const char* text : texts) {
    const Extended x = library_read(text);
    EXPECT_EQ(put_text(records::fast_put_float80, x), library_text(x)) << text;
  }
}

// Numbers read back from their own text, and decimal texts of 1 to 42 digits at any exponent,
// as strtold reads them.
std::string random_decimal(std::mt19937_64& random) {
  std::string text;
  if (random() % 3 == 0) text.push_back('-');
  const int digits = 1 + static_cast<int>(random() % 42);
  const int point = random() % 2 == 0 ? static_cast<int>(random() % static_cast<unsigned>(digits)) : -1;
  for (int k = 0; k < digits; ++k) {
    if (k == point) text.push_back('.');
    text.push_back(static_cast<char>('0' + random() % 10));
  }
  if (random() % 4 == 0) text.append(static_cast<std::size_t>(random() % 30), '0');
  char tail[24];
  const long exponent = static_cast<long>(random() % 9960) - 4980;
  const int n = std::snprintf(tail, sizeof tail, "e%ld", random() % 5 == 0 ? exponent % 30 : exponent);
  text.append(tail, static_cast<std::size_t>(n));
  return text;
}

void expect_library_read(const std::string& text, int& failures) {
  Extended x{}, fast{};
  const records::EncodeStatus status = records::parse_float80(text, x);
  const Extended expected = library_read(text);
  const records::DecimalSyntax d = records::check_decimal(text);
  const bool proven = records::fast_parse_float80(text, fast);
  const bool finite_nonzero = expected.exponent != 0x7FFF && (expected.exponent != 0 || expected.significand != 0);
  const bool underflow = expected.exponent == 0 && expected.significand == 0 && !d.zero;
  const bool status_right = (status == records::EncodeStatus::ok) == (finite_nonzero || d.zero) &&
                            (status == records::EncodeStatus::out_of_range) == (!finite_nonzero && !d.zero);
  if (!status_right || (status == records::EncodeStatus::ok && !same(x, expected)) ||
      (proven && !same(fast, expected)) || (proven && underflow)) {
    ++failures;
    ADD_FAILURE() << text << ": strtold " << describe(expected) << ", parse_float80 " << static_cast<int>(status)
                  << " " << describe(x) << (proven ? ", fast " + describe(fast) : std::string());
  }
}

TEST(Float80Text, TextsReadAsStrtoldReadsThem) {
  std::mt19937_64 random(82);
  int failures = 0;
  const std::size_t count = sweep_size(400000) / 2 / RECORDS_SWEEP_DIVISOR;
  for (std::size_t k = 0; k < count && failures < 10; ++k) {
    expect_library_read(random_decimal(random), failures);
    expect_library_read(library_text(random_number(random)), failures);
  }
}

// The exact midpoints between neighbours (a tie: to the even significand) and a hair either
// side, where a reader that rounds twice or cuts digits goes wrong.
TEST(Float80Text, TiesReadAsStrtoldReadsThem) {
  std::mt19937_64 random(83);
  int failures = 0;
  for (int k = 0; k < 20000 / RECORDS_SWEEP_DIVISOR && failures < 10; ++k) {
    // (2M + 1) * 2^(j - 1) with M 64 bits: an integer for j >= 1, N.5 for j = 0.
    const std::uint64_t m = random() | std::uint64_t{1} << 63;
    const int j = static_cast<int>(random() % 8);
    records::exact::u128 midpoint = (records::exact::u128{m} << 1 | 1) << j;
    char digits[48];
    int n = 0;
    for (records::exact::u128 t = midpoint >> 1; t != 0; t /= 10) digits[n++] = static_cast<char>('0' + t % 10);
    std::string text(digits, static_cast<std::size_t>(n));
    text.assign(text.rbegin(), text.rend());
    if (j == 0) text += ".5";
    expect_library_read(text, failures);
    expect_library_read(text + "000000000000001", failures);
    expect_library_read(text.substr(0, text.size() - 1) + (j == 0 ? "4999999" : "0"), failures);
    for (const char* e : {"e-4900", "e-3000", "e-40", "e4800"}) expect_library_read(text + e, failures);
  }
}

#endif  // long double is the 10-byte format

// Each entry of the table against 10^(step i) made with big integers: the top 128 bits,
// truncated, and the binary exponent.
TEST(Float80Text, PowersOfTenAreTheTruncatedExactOnes) {
  using records::exact::Big;
  namespace powers = records::float80_powers;
  static Big exact_power;
  for (int i = powers::first; i <= powers::last; ++i) {
    const auto& entry = powers::table[i - powers::first];
    const int e = powers::step * i;
    std::uint64_t high = 0, low = 0;
    long binary = 0;
    if (e >= 0) {
      exact_power.set(1);
      exact_power.multiply_by_power_of_ten(static_cast<std::size_t>(e));
      const long bits = static_cast<long>(exact_power.bit_length());
      binary = bits - 128;
      if (binary < 0) exact_power.shift_left(static_cast<std::size_t>(-binary));
      const std::size_t from = static_cast<std::size_t>(binary < 0 ? 0 : binary);
      for (int b = 127; b >= 0; --b) {
        const std::size_t bit = from + static_cast<std::size_t>(b);
        const bool set = (exact_power.limb[bit / 32] >> (bit % 32)) & 1;
        (b >= 64 ? high : low) |= static_cast<std::uint64_t>(set) << (b % 64);
      }
    } else {
      // floor(2^t / 10^-e) with t = the bits of 10^-e plus 127.
      exact_power.set(1);
      exact_power.multiply_by_power_of_ten(static_cast<std::size_t>(-e));
      const long t = static_cast<long>(exact_power.bit_length()) + 127;
      exact_power.set(1);
      exact_power.shift_left(static_cast<std::size_t>(t));
      int left = -e;  // floor(floor(a / b) / c) = floor(a / (b c)): nine tens at a time
      for (; left >= 9; left -= 9) exact_power.divide(1000000000u);
      for (; left > 0; --left) exact_power.divide(10);
      ASSERT_EQ(exact_power.bit_length(), 128u) << e;
      for (int b = 127; b >= 0; --b) {
        const bool set = (exact_power.limb[b / 32] >> (b % 32)) & 1;
        (b >= 64 ? high : low) |= static_cast<std::uint64_t>(set) << (b % 64);
      }
      binary = -t;
    }
    EXPECT_EQ(entry.high, high) << "10^" << e;
    EXPECT_EQ(entry.low, low) << "10^" << e;
    EXPECT_EQ(entry.binary_exponent, binary) << "10^" << e;
  }
}

// The fast text against the exact code, on every build (the WebAssembly one has no long
// double to compare with): where the fast path answers, the same text.
TEST(Float80Text, FastTextIsTheExactText) {
  std::mt19937_64 random(84);
  int failures = 0;
  for (int k = 0; k < 3000 && failures < 10; ++k) {
    const Extended x = random_number(random);
    const std::string fast = put_text(records::fast_put_float80, x);
    const std::string exact = put_text(records::portable_put_float80, x);
    if (fast != "(none)" && fast != exact) {
      ++failures;
      ADD_FAILURE() << describe(x) << ": fast " << fast << ", exact " << exact;
    }
  }
}

}  // namespace
