// SPDX-License-Identifier: MIT
// The two ways the library converts floats: the C++ library's std::to_chars, std::from_chars
// and strtold (the native build), and the exact integer code that the WebAssembly build and
// machines without the 10-byte long double use. They must give the same text and the same
// bits, so that a file reads the same in the tools, in Python and in the browser.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "records/float_text.h"
#include "tests/support/support.h"

namespace {

template <typename Bits>
std::string bits_hex(Bits bits) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*llx", static_cast<int>(2 * sizeof bits),
                static_cast<unsigned long long>(bits));
  return text;
}

std::string text_of(char* (*put)(char*, float), float v) {
  char out[records::float_text_room];
  return std::string(out, static_cast<std::size_t>(put(out, v) - out));
}
std::string text_of(char* (*put)(char*, double), double v) {
  char out[records::float_text_room];
  return std::string(out, static_cast<std::size_t>(put(out, v) - out));
}
std::string text_of(char* (*put)(char*, records::Extended), records::Extended v) {
  char out[records::float_text_room];
  return std::string(out, static_cast<std::size_t>(put(out, v) - out));
}

// Patterns with any exponent, often the binade's ends, often subnormal.
class Patterns {
 public:
  explicit Patterns(std::uint64_t seed) : random_(seed) {}
  std::uint64_t next(int fraction_bits, int exponent_bits) {
    std::uint64_t bits = random_();
    const std::uint64_t fraction_mask = (std::uint64_t{1} << fraction_bits) - 1;
    switch (random_() % 6) {
      case 0:
        bits &= ~fraction_mask;
        break;  // a power of two
      case 1:
        bits |= fraction_mask;
        break;  // just below one
      case 2:
        bits &= ~(((std::uint64_t{1} << exponent_bits) - 1) << fraction_bits);
        break;  // subnormal
      default:
        break;
    }
    return bits;
  }
  std::uint64_t raw() { return random_(); }

 private:
  std::mt19937_64 random_;
};

TEST(FloatPaths, Float32TextIsTheSameBothWays) {
  Patterns patterns(1);
  int failures = 0;
  for (int k = 0; k < 200000 && failures < 10; ++k) {
    const auto bits = static_cast<std::uint32_t>(patterns.next(23, 8));
    float v;
    std::memcpy(&v, &bits, 4);
    const std::string native = text_of(records::put_float32, v),
                      portable = text_of(records::portable_put_float32, v);
    if (native != portable) {
      ++failures;
      ADD_FAILURE() << bits_hex(bits) << ": native " << native << ", portable " << portable;
    }
  }
}

TEST(FloatPaths, Float64TextIsTheSameBothWays) {
  Patterns patterns(2);
  int failures = 0;
  for (int k = 0; k < 50000 && failures < 10; ++k) {
    const std::uint64_t bits = patterns.next(52, 11);
    double v;
    std::memcpy(&v, &bits, 8);
    const std::string native = text_of(records::put_float64, v),
                      portable = text_of(records::portable_put_float64, v);
    if (native != portable) {
      ++failures;
      ADD_FAILURE() << bits_hex(bits) << ": native " << native << ", portable " << portable;
    }
  }
}

TEST(FloatPaths, Float80TextIsTheSameBothWays) {
  Patterns patterns(3);
  int failures = 0;
  for (int k = 0; k < 6000 && failures < 10; ++k) {
    records::Extended x{(patterns.raw() & 1) != 0, static_cast<std::uint16_t>(patterns.raw() & 0x7FFF),
                        patterns.raw()};
    if (k % 3 == 0)
      x.exponent =
          static_cast<std::uint16_t>(k % 5 == 0 ? 0 : 16383 + static_cast<int>(patterns.raw() % 200) - 100);
    if (k % 7 == 0) x.significand = std::uint64_t{1} << 63;
    if (x.exponent != 0) x.significand |= std::uint64_t{1} << 63;
    const std::string native = text_of(records::put_float80, x),
                      portable = text_of(records::portable_put_float80, x);
    if (native != portable) {
      ++failures;
      ADD_FAILURE() << x.exponent << " " << bits_hex(x.significand) << ": native " << native << ", portable "
                    << portable;
    }
  }
}

// Decimal texts of every length and exponent, near and far from the ranges' ends.
// Built a character at a time: GCC 12 at -O3 warns falsely (-Wrestrict) on string insert.
std::string random_decimal(std::mt19937_64& random, int largest_exponent) {
  std::string text;
  if (random() % 3 == 0) text.push_back('-');
  const int digits = 1 + static_cast<int>(random() % (random() % 4 == 0 ? 60 : 22));
  const int point = random() % 3 == 0 ? static_cast<int>(random() % static_cast<unsigned>(digits)) : -1;
  for (int k = 0; k < digits; ++k) {
    if (k == point) text.push_back('.');
    text.push_back(static_cast<char>('0' + random() % 10));
  }
  const long exponent =
      static_cast<long>(random() % static_cast<unsigned>(2 * largest_exponent + 60)) - largest_exponent - 40;
  char tail[24];
  const int n = std::snprintf(tail, sizeof tail, "e%ld", exponent);
  text.append(tail, static_cast<std::size_t>(n));
  return text;
}

TEST(FloatPaths, DecimalTextsReadToTheSameBits) {
  std::mt19937_64 random(4);
  int failures = 0;
  for (int k = 0; k < 12000 && failures < 10; ++k) {
    const std::string t32 = random_decimal(random, 40), t64 = random_decimal(random, 310),
                      t80 = random_decimal(random, 4940);
    std::uint32_t a = 0, b = 0;
    const records::EncodeStatus sa = records::parse_float32(t32, a),
                                sb = records::portable_parse_float32(t32, b);
    if (sa != sb || a != b) {
      ++failures;
      ADD_FAILURE() << t32 << ": native " << static_cast<int>(sa) << " " << bits_hex(a) << ", portable "
                    << static_cast<int>(sb) << " " << bits_hex(b);
    }
    std::uint64_t c = 0, d = 0;
    const records::EncodeStatus sc = records::parse_float64(t64, c),
                                sd = records::portable_parse_float64(t64, d);
    if (sc != sd || c != d) {
      ++failures;
      ADD_FAILURE() << t64 << ": native " << static_cast<int>(sc) << " " << bits_hex(c) << ", portable "
                    << static_cast<int>(sd) << " " << bits_hex(d);
    }
    double e = 0, f = 0;
    const records::EncodeStatus se = records::parse_double_or_zero(t64, e),
                                sf = records::portable_parse_double_or_zero(t64, f);
    if (se != sf || std::memcmp(&e, &f, 8) != 0) {
      ++failures;
      ADD_FAILURE() << t64 << " (or zero): native " << static_cast<int>(se) << " " << e << ", portable "
                    << static_cast<int>(sf) << " " << f;
    }
    records::Extended g{}, h{};
    const records::EncodeStatus sg = records::parse_float80(t80, g),
                                sh = records::portable_parse_float80(t80, h);
    if (sg != sh ||
        (sg == records::EncodeStatus::ok &&
         (g.negative != h.negative || g.exponent != h.exponent || g.significand != h.significand))) {
      ++failures;
      ADD_FAILURE() << t80 << ": native " << static_cast<int>(sg) << " " << g.exponent << " "
                    << bits_hex(g.significand) << ", portable " << static_cast<int>(sh) << " " << h.exponent
                    << " " << bits_hex(h.significand);
    }
  }
}

// Ties and the ranges' ends, where a conversion that rounds twice or cuts digits goes wrong.
TEST(FloatPaths, HardDecimalTextsReadToTheSameBits) {
  const char* const texts[] = {
      "9007199254740993",                                        // a float64 tie: to even, down
      "9007199254740995",                                        // a float64 tie: to even, up
      "9007199254740993.0000000000000000000000000000000000001",  // just above the tie: up
      "16777217",                                                // a float32 tie
      "18446744073709551617",                                    // a float80 tie (2^64 + 1)
      "18446744073709551619",                                    // a float80 tie, up to even
      "2.4703282292062327e-324",  // just below half the smallest float64 subnormal
      "2.4703282292062328e-324",  // just above it
      "1.7976931348623158e308",   // rounds to the largest float64
      "1.7976931348623159e308",   // rounds past it
      "3.4028235677973366e38",    // float32: the largest's upper midpoint, ties to even: past it
      "1.18973149535723176502e4932",
      "1.18973149535723176508e4932",
      "1.8225997659412373012e-4951",
      "1.8225997659412373013e-4951",
      "0.000000000000000000000000000000000000000000001401298464324817",
      "1e-4951",
      "3.6e-4951",
      "4e-4951",
  };
  for (const char* text : texts) {
    std::uint32_t a = 0, b = 0;
    EXPECT_EQ(records::parse_float32(text, a), records::portable_parse_float32(text, b)) << text;
    EXPECT_EQ(a, b) << text;
    std::uint64_t c = 0, d = 0;
    EXPECT_EQ(records::parse_float64(text, c), records::portable_parse_float64(text, d)) << text;
    EXPECT_EQ(c, d) << text;
    records::Extended g{}, h{};
    EXPECT_EQ(records::parse_float80(text, g), records::portable_parse_float80(text, h)) << text;
    EXPECT_EQ(g.exponent, h.exponent) << text;
    EXPECT_EQ(g.significand, h.significand) << text;
  }
}

// The edges of the decimal syntax, where a quicker way through the native reader could take a
// text the check refuses or refuse one it takes: both paths give the same status and bits.
TEST(FloatPaths, SyntaxEdgesReadAlikeOnBothPaths) {
  // 1.000...0 at the limit's length, one zero more, and both with a minus for the 1. Built a
  // character at a time: GCC 12 at -O3 warns falsely (-Wrestrict) on string concatenation.
  std::string longest(records::float_text_limit, '0');
  longest[0] = '1';
  longest[1] = '.';
  std::string too_long = longest, minus_point = longest, minus_too_long = longest;
  too_long.push_back('0');
  minus_point[0] = '-';
  minus_too_long[0] = '-';
  minus_too_long.push_back('0');
  const std::string texts[] = {"1.", ".5", "-.5", "-1.", "+1.5", "+.5", "-", ".", "-.", "+", "", "1e", "1e+",
                               "1e-", "1E5", ".e1", "0x10", "1e400", "-1e400", "1e-400", "-1e-400", "inf",
                               "-inf", "nan", " 1", "1 ", "1..2", "1.2.3", "--1", "-+1", "00001", "-0", "0.",
                               "1e0000000000000000000000000001", longest, too_long, minus_point,
                               minus_too_long};
  for (const std::string& text : texts) {
    std::uint32_t a = 1, b = 1;
    EXPECT_EQ(records::parse_float32(text, a), records::portable_parse_float32(text, b)) << '"' << text << '"';
    EXPECT_EQ(a, b) << '"' << text << '"';
    std::uint64_t c = 1, d = 1;
    EXPECT_EQ(records::parse_float64(text, c), records::portable_parse_float64(text, d)) << '"' << text << '"';
    EXPECT_EQ(c, d) << '"' << text << '"';
    double e = 1, f = 1;
    EXPECT_EQ(records::parse_double_or_zero(text, e), records::portable_parse_double_or_zero(text, f))
        << '"' << text << '"';
    EXPECT_EQ(std::memcmp(&e, &f, 8), 0) << '"' << text << '"';
  }
  // What the check decides, whichever path: a text longer than a field's limit is no number.
  std::uint64_t bits = 0;
  EXPECT_EQ(records::parse_float64(longest, bits), records::EncodeStatus::ok);
  EXPECT_EQ(records::parse_float64(too_long, bits), records::EncodeStatus::not_a_number);
  EXPECT_EQ(records::parse_float64("+1.5", bits), records::EncodeStatus::ok);
  EXPECT_EQ(records::parse_float64("1e", bits), records::EncodeStatus::not_a_number);
}

}  // namespace
