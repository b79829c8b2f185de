// SPDX-License-Identifier: MIT
// real_to_double and real_from_double: hand-picked corners, every exponent byte with the edge
// significands, and random patterns and doubles checked against exact double arithmetic
// (ldexp of the unpacked fields; the rounding error of a candidate, which Sterbenz's lemma
// makes exact).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "real48/real48_c.h"
#include "tests/real48/support.h"

namespace real48 {
namespace {

// The exponent is narrowed to one byte, so callers pass 0 to 255. The significand carries its
// leading bit explicitly, which puts it between hidden_bit (2^39) and 2 * hidden_bit - 1.
Real48 make(bool negative, int exponent, std::uint64_t significand) {
  return pack_real({negative, static_cast<std::uint8_t>(exponent), significand});
}

// The value from the unpacked fields: m * 2^(e - 168), exact in a double.
double model_double(Real48 x) {
  const double sign = real_is_negative(x) ? -1.0 : 1.0;
  // Zero is handled before unpacking because its exponent byte has no scale; the sign bit still
  // decides between 0.0 and -0.0.
  if (real_is_zero(x)) return std::copysign(0.0, sign);
  const UnpackedReal u = unpack_real(x);
  // For 1.0 the exponent byte is 129 and the significand 2^39, so the result is 2^39 * 2^-39.
  // Forty bits fit in a double's 53, and the lowest scale, 2^-167, is far above the subnormals, so
  // nothing is rounded.
  return sign * std::ldexp(static_cast<double>(u.significand), u.exponent - 168);
}

// Compares bit patterns because == would accept 0.0 for -0.0, and the sign of zero is part of what
// is tested.
bool same_double(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

double from_bits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

// Checks that r is d rounded to 40 bits, half away from zero, with the range rules.
void expect_rounding_of(double d, const std::optional<Real48>& r) {
  const double magnitude = std::fabs(d);
  // This is (2^40 - 1) * 2^87, the full significand at exponent byte 255. One unit there is 2^87,
  // so the tie above it lies 2^86 further on.
  const double largest = std::ldexp(std::ldexp(1.0, 40) - 1, 87);
  const double top_tie = largest + std::ldexp(1.0, 86);  // halfway to 2^127
  // The finiteness test comes first because a NaN compares false with everything and would slip
  // past the range test.
  if (!std::isfinite(d) || magnitude >= top_tie) {
    EXPECT_FALSE(r) << d;
    return;
  }
  ASSERT_TRUE(r) << d;
  // Just under 2^-128 a 40-bit unit would be 2^-168, so anything from 2^-128 - 2^-169 upward
  // rounds to the smallest value and must not give zero. The bytes must be all zero even when d is
  // negative.
  if (real_is_zero(*r)) {
    EXPECT_EQ(to_hex(*r), "00 00 00 00 00 00") << d;
    // Below half the smallest unit of exponent byte 1's range: 2^-128 * (1 - 2^-41).
    EXPECT_LT(magnitude, std::ldexp(1.0, -128) - std::ldexp(1.0, -169)) << d;
    return;
  }
  const double c = real_to_double(*r);
  EXPECT_EQ(std::signbit(c), std::signbit(d)) << d;
  // One step of the significand at the result's exponent. For a result of 1.0 it is 2^(129 - 168)
  // = 2^-39.
  const double ulp = std::ldexp(1.0, unpack_real(*r).exponent - 168);
  // c and d are within a factor of two of each other, so d - c is exact.
  const double error = std::fabs(d - c);
  // When c is a power of two, the values beneath it belong to the next lower exponent and lie half
  // as far apart. For c = 1 the unit above is 2^-39 but the one below is 2^-40, so a d that was
  // rounded up to 1 may be at most 2^-41 away.
  const double below = ulp / (unpack_real(*r).significand == hidden_bit ? 2 : 1);  // ulp under c
  EXPECT_LE(error, ulp / 2) << d;
  // Exactly half a unit off means two candidates were equally near, and only the one with the
  // larger magnitude is accepted, for either sign.
  if (error == ulp / 2) {
    EXPECT_GT(std::fabs(c), magnitude) << "tie must round away " << d;
  }
  if (std::fabs(c) > magnitude) {
    EXPECT_LE(error, below / 2) << d;
  }
}

TEST(DoubleConversion, HandPickedPatterns) {
  struct Case {
    const char* bytes;
    double value;
    const char* why;
  };
  // The first byte is the exponent, and the rest hold the significand from low to high with the
  // sign in the place of the leading bit. In "82 00 00 00 00 A0" the exponent is 130 and A0 is the
  // sign 80 plus 20; putting the leading bit back gives 5 * 2^37, times 2^-38 is 2.5.
  const Case cases[] = {
      {"81 00 00 00 00 00", 1.0, "one"},
      {"82 00 00 00 00 A0", -2.5, "sign bit and fraction"},
      {"7D CD CC CC CC 4C", 0.1000000000000227373675443232059478759765625, "nearest to 0.1"},
      {"FF FF FF FF FF 7F", 170141183460314489226776631181521715200.0, "largest, 2^127 - 2^87"},
      {"FF FF FF FF FF FF", -170141183460314489226776631181521715200.0, "most negative"},
      {"01 00 00 00 00 00", 0x1p-128, "smallest positive"},
      {"80 FF FF FF FF 7F", 1 - 0x1p-40, "largest below one"},
      {"81 01 00 00 00 00", 1 + 0x1p-39, "next above one"},
  };
  for (const Case& c : cases) {
    const Real48 x = from_hex(c.bytes);
    EXPECT_TRUE(same_double(real_to_double(x), c.value)) << c.why;
    EXPECT_EQ(to_hex(real_from_double(c.value)), c.bytes) << c.why;
  }
}

// Only the top bit of the last byte matters once the exponent byte is zero: 1A leaves it clear and
// 9A sets it. The way back drops the sign, so negative zero does not round-trip.
TEST(DoubleConversion, ZeroPatternsGiveZeroWithTheirSign) {
  EXPECT_TRUE(same_double(real_to_double(from_hex("00 00 00 00 00 00")), 0.0));
  EXPECT_TRUE(same_double(real_to_double(from_hex("00 12 34 56 78 1A")), 0.0));
  EXPECT_TRUE(same_double(real_to_double(from_hex("00 00 00 00 00 80")), -0.0));
  EXPECT_TRUE(same_double(real_to_double(from_hex("00 12 34 56 78 9A")), -0.0));
  EXPECT_EQ(to_hex(real_from_double(0.0)), "00 00 00 00 00 00");
  EXPECT_EQ(to_hex(real_from_double(-0.0)), "00 00 00 00 00 00") << "no signed zero is made";
}

TEST(DoubleConversion, RoundingCornersOfDoubles) {
  struct Case {
    double value;
    const char* bytes;
    const char* why;
  };
  // Between 1 and 2 the unit is 2^-39 and the tie lies at 2^-40. The largest value below 2 is 2 -
  // 2^-39, so 2 - 2^-41 is past the last tie; the significand overflows to 2^40 and becomes
  // hidden_bit at exponent byte 82.
  const Case cases[] = {
      {1 + 0x1p-40, "81 01 00 00 00 00", "exact half above one rounds away from zero"},
      {-(1 + 0x1p-40), "81 01 00 00 00 80", "the same tie when negative"},
      {1 + 0x1p-40 - 0x1p-52, "81 00 00 00 00 00", "just below the half"},
      {1 + 0x1p-40 + 0x1p-52, "81 01 00 00 00 00", "just above the half"},
      {1 + 0x1p-39 + 0x1p-40, "81 02 00 00 00 00", "tie with an odd last bit still rounds away"},
      {2 - 0x1p-41, "82 00 00 00 00 00", "the carry makes a new exponent"},
      {0.1, "7D CD CC CC CC 4C", "the double nearest 0.1"},
      {0x1p127 - 0x1p87 + 0x1p86 - 0x1p74, "FF FF FF FF FF 7F", "just below the tie past the largest"},
      {0x1p-128, "01 00 00 00 00 00", "smallest"},
      {0x1p-128 - 0x1p-181, "01 00 00 00 00 00", "just below the smallest rounds up to it"},
      {0x1p-129, "00 00 00 00 00 00",
       "half the smallest: rounds to 40 bits at its own exponent, stays below"},
      {-0x1p-140, "00 00 00 00 00 00", "underflow gives zero without a sign"},
      {std::numeric_limits<double>::denorm_min(), "00 00 00 00 00 00", "subnormal"},
      {0x1p126, "FF 00 00 00 00 00", "largest power of two"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_hex(real_from_double(c.value)), c.bytes) << c.why;

  const double failures[] = {0x1p127 - 0x1p87 + 0x1p86,  // the tie past the largest rounds up to 2^127
                             0x1p127,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::quiet_NaN()};
  // Out-of-range input must give no value at all, not the largest Real48.
  for (double d : failures) EXPECT_FALSE(real_from_double(d)) << d;
}

TEST(DoubleConversion, EveryExponentWithEdgeSignificands) {
  // hidden_bit has the narrower spacing beneath it, and the largest significand carries into the
  // next exponent when rounded up. The others mix even and odd last bits, so rounding ties to even
  // would be noticed.
  const std::uint64_t significands[] = {hidden_bit,        hidden_bit + 1,  hidden_bit + (hidden_bit >> 1),
                                        0xAAAAAAAAAAull,   0xD555555555ull, 2 * hidden_bit - 2,
                                        2 * hidden_bit - 1};
  // Starts at 1 because exponent byte 0 means zero whatever the significand, and such a pattern
  // could not come back unchanged.
  for (int e = 1; e <= 255; ++e)
    for (std::uint64_t m : significands)
      for (bool negative : {false, true}) {
        const Real48 x = make(negative, e, m);
        const double d = real_to_double(x);
        ASSERT_TRUE(same_double(d, model_double(x))) << to_hex(x);
        ASSERT_EQ(to_hex(real_from_double(d)), to_hex(x));
        // Half a unit either side decides the rounding: up (away) and back down.
        const double half = std::ldexp(1.0, e - 169);
        const double sign = negative ? -1 : 1;
        // Multiplying by the sign makes this step lead away from zero and the next one toward it.
        // With exponent byte 255 and the largest significand this is the tie that must fail; with
        // exponent byte 1 and hidden_bit the step toward zero must give zero.
        expect_rounding_of(d + sign * half, real_from_double(d + sign * half));
        expect_rounding_of(d - sign * half, real_from_double(d - sign * half));
      }
}

TEST(DoubleConversion, RandomPatternsRoundTripExactly) {
  std::mt19937_64 random(12);
  for (int i = 0; i < 10'000'000; ++i) {
    const std::uint64_t bits = random();
    Real48 x;
    // Takes the low 48 bits of the draw. Every byte pattern is a valid Real48, so none is filtered
    // out.
    for (int b = 0; b < 6; ++b) x.bytes[b] = static_cast<std::uint8_t>(bits >> (8 * b));
    const double d = real_to_double(x);
    ASSERT_TRUE(same_double(d, model_double(x))) << to_hex(x);
    const std::optional<Real48> back = real_from_double(d);
    ASSERT_TRUE(back) << to_hex(x);
    // About one pattern in 256 has a zero exponent byte. Those come back as six zero bytes, having
    // lost their sign and leftover bits.
    ASSERT_TRUE(*back == (real_is_zero(x) ? Real48{} : x)) << to_hex(x) << " came back as " << to_hex(*back);
  }
}

TEST(DoubleConversion, RandomDoublesRoundToNearestHalfAway) {
  std::mt19937_64 random(34);
  for (int i = 0; i < 1'000'000; ++i) {
    std::uint64_t bits = random();
    // Mostly exponents in and near the Real48 range, and low bits at and around the tie.
    const std::uint64_t exponent = 1023 - 135 + (random() % 270);
    // Replaces the 11 exponent bits and keeps the random sign and fraction. The drawn exponents
    // run from -135 to 134, while Real48 covers -128 to 126, so underflow and overflow both occur.
    bits = (bits & ~(std::uint64_t{0x7FF} << 52)) | (exponent << 52);
    // A double has 52 fraction bits and a Real48 39, so the low 13 bits (1FFF) are rounded away.
    // 1000 is exactly half of that range and 0FFF the last pattern below it.
    switch (random() % 4) {
      case 0:
        bits = (bits & ~std::uint64_t{0x1FFF}) | 0x1000;
        break;  // an exact half
      case 1:
        bits = (bits & ~std::uint64_t{0x1FFF}) | 0x0FFF;
        break;
      case 2:
        bits |= 0x1FFF;
        break;  // carries when rounded
      default:
        break;
    }
    const double d = from_bits(bits);
    expect_rounding_of(d, real_from_double(d));
    // The helper reports mostly through EXPECT, which does not stop the loop, so the first bad
    // value ends it here.
    if (HasFailure()) return;
  }
}

// The C interface's array loops against the one-record conversions and the model, over
// storage of exactly (count - 1) * stride + 6 bytes, so that the sanitizer sees any byte read
// or written past the last record. The bytes between records must stay as they were.
TEST(DoubleConversion, ArraysGiveTheBytesAndValuesOfSingleConversions) {
  std::mt19937_64 random(56);
  constexpr unsigned char untouched = 0xEE;
  for (const std::size_t stride : {6, 7, 8, 10}) {
    for (const std::size_t count : {1, 2, 3, 17}) {
      const std::size_t size = (count - 1) * stride + 6;
      std::vector<unsigned char> records(size, untouched);
      std::vector<double> values(count), back(count);
      for (double& d : values) {
        Real48 x;
        const std::uint64_t bits = random();
        for (int b = 0; b < 6; ++b) x.bytes[b] = static_cast<std::uint8_t>(bits >> (8 * b));
        d = model_double(x);
      }
      ASSERT_EQ(real48_array_from_double(values.data(), count, records.data(), stride), count);
      real48_array_to_double(records.data(), count, stride, back.data());
      for (std::size_t i = 0; i < count; ++i) {
        Real48 stored;
        std::memcpy(stored.bytes, records.data() + i * stride, 6);
        EXPECT_EQ(stored, *real_from_double(values[i])) << "stride " << stride << ", record " << i;
        EXPECT_TRUE(same_double(back[i], model_double(stored))) << "stride " << stride << ", record " << i;
        for (std::size_t gap = 6; gap < stride && i + 1 < count; ++gap)
          EXPECT_EQ(records[i * stride + gap], untouched) << "stride " << stride << ", record " << i;
      }
    }
  }
}

// A value without a Real48 stops the loop there: the records before it are written, its own
// record and those after it are left as they were, in a packed array as in a spaced one.
TEST(DoubleConversion, ArraysStopAtTheFirstValueWithoutAReal48) {
  constexpr std::size_t count = 5;
  constexpr unsigned char untouched = 0xEE;
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(), 2e38, -HUGE_VAL}) {
    for (const std::size_t stride : {6, 9}) {
      for (std::size_t at = 0; at < count; ++at) {
        std::vector<double> values = {1.5, -2.5, 0.1, 1e30, 7.0};
        values[at] = bad;
        std::vector<unsigned char> records((count - 1) * stride + 6, untouched);
        EXPECT_EQ(real48_array_from_double(values.data(), count, records.data(), stride), at);
        for (std::size_t i = 0; i < records.size(); ++i) {
          if (i / stride < at && i % stride < 6) {
            EXPECT_EQ(records[i], real_from_double(values[i / stride])->bytes[i % stride])
                << bad << " at " << at;
          } else {
            EXPECT_EQ(records[i], untouched)
                << bad << " at " << at << ", stride " << stride << ", byte " << i;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace real48
