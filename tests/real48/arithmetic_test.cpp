// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <random>

#include "reference.h"
#include "support.h"

namespace real48 {
namespace {

// A product of two 40-bit significands needs up to 80 bits and 10^38 needs 127, so 64-bit
// arithmetic could not hold the exact values these tests compare with. The __extension__ keyword
// keeps pedantic builds from complaining about the type.
__extension__ typedef unsigned __int128 u128;

// Stands in the tables where an operation must return an empty optional. It is compared with what
// to_hex gives for such an optional, so the two texts have to agree.
const char* const failure = "failure";

// The nearest Real48 to a positive integer below 2^128, ties away from zero.
std::string nearest_to(u128 value, bool negative = false) {
  // Becomes the number of significant bits. The test for 128 has to come first, because shifting a
  // 128-bit value by 128 is undefined.
  int width = 0;
  while (width < 128 && (value >> width) != 0) ++width;
  std::uint64_t m;
  // The exponent is biased so that 1, which is one bit wide, gets 129 (hex 81). 10 is four bits
  // wide and gets 132 (hex 84).
  int e = 129 + width - 1;
  if (width <= 40) {
    m = static_cast<std::uint64_t>(value) << (40 - width);
  } else {
    const int shift = width - 40;
    // Adds the highest bit that was dropped, which rounds halves up in magnitude and so away from
    // zero for either sign.
    m = static_cast<std::uint64_t>(value >> shift) + static_cast<std::uint64_t>((value >> (shift - 1)) & 1);
    // Forty one-bits that round up become 2^40, one bit too wide. Halving the significand and
    // raising the exponent keeps the value and restores the range from hidden_bit up to, but not
    // including, 2 * hidden_bit.
    if (m == 2 * hidden_bit) {
      m = hidden_bit;
      ++e;
    }
  }
  // The exponent must fit a byte. 10^38, the largest value passed here, is 127 bits wide and gives
  // exactly 255.
  return to_hex(pack_real({negative, static_cast<std::uint8_t>(e), m}));
}

// An exact significand product or difference M, worth M * 2^(base - 168), rounded to the
// nearest Real48 as the definition of every rounding operation says.
std::string rounded(bool negative, u128 magnitude, int base) {
  // An exact zero has no leading bit to normalise, and it loses its sign: x + -x gives six zero
  // bytes whichever sign is passed.
  if (magnitude == 0) return "00 00 00 00 00 00";
  int width = 0;
  while ((magnitude >> width) != 0) ++width;
  std::uint64_t m;
  // A 40-bit significand m with exponent e is worth m * 2^(e - 168), so each bit beyond 40 raises
  // the exponent by one and each missing bit lowers it. For 1 * 1 the magnitude is 2^78, 79 bits
  // wide, and base is 90, which gives 90 + 39 = 129, the exponent of 1.
  int e = base + (width - 40);
  if (width <= 40) {
    m = static_cast<std::uint64_t>(magnitude) << (40 - width);
  } else {
    const int shift = width - 40;
    m = static_cast<std::uint64_t>(magnitude >> shift) +
        static_cast<std::uint64_t>((magnitude >> (shift - 1)) & 1);
    if (m == 2 * hidden_bit) {
      m = hidden_bit;
      ++e;
    }
  }
  // Both limits are tested after rounding, since the carry can still lift exponent 0 to 1, a valid
  // value, or 255 to 256, an overflow. Underflow gives plain zero, while overflow is a failure.
  if (e <= 0) return "00 00 00 00 00 00";
  if (e > 255) return failure;
  return to_hex(pack_real({negative, static_cast<std::uint8_t>(e), m}));
}

TEST(Real48Arithmetic, EdgeCases) {
  enum Op { times_ten, add, multiply, divide };
  struct Case {
    Op op;
    const char* x;
    // Left empty for times_ten, which has one operand; the switch parses y only for the other
    // operations.
    const char* y;
    const char* result;
    const char* why;
  };
  // Bytes run from the exponent through the significand, lowest byte first; the top bit of the
  // last byte is the sign and takes the place of the leading one-bit. In the third row the
  // significand CCCCCCCCCD times 10 is 80000000002, which is 44 bits. Dropping four bits leaves
  // 8000000000 and the lost 2 is below half of 16, so the result is exactly 1.
  const Case cases[] = {
      {times_ten, "81 00 00 00 00 00", "", "84 00 00 00 00 20", "1 gives 10"},
      {times_ten, "81 00 00 00 00 80", "", "84 00 00 00 00 20", "the result is never negative"},
      {times_ten, "7D CD CC CC CC 4C", "", "81 00 00 00 00 00", "nearest to 0.1 gives exactly 1"},
      {times_ten, "FC 00 00 00 00 00", "", "FF 00 00 00 00 20", "2^123: the last exponent"},
      {times_ten, "FD 00 00 00 00 00", "", failure, "2^124 overflows"},
      {times_ten, "FC CC CC CC CC 4C", "", "FF FF FF FF FF 7F", "rounds to the largest value"},
      {times_ten, "FC CD CC CC CC 4C", "", failure, "one unit more overflows"},
      {times_ten, "00 12 34 56 78 9A", "", "00 12 34 56 78 9A", "a zero comes back unchanged"},
      {add, "81 00 00 00 00 00", "59 00 00 00 00 00", "81 01 00 00 00 00", "d = 40: the tie rounds up"},
      {add, "81 00 00 00 00 00", "58 00 00 00 00 00", "81 00 00 00 00 00", "d = 41: 1 unchanged"},
      {add, "7D CD CC CC CC 4C", "7E CD CC CC CC 4C", "7F 9A 99 99 99 19", "0.1 + 0.2"},
      {add, "FF FF FF FF FF 7F", "FF FF FF FF FF 7F", failure, "largest twice overflows"},
      {add, "00 12 34 56 78 9A", "81 00 00 00 00 00", "81 00 00 00 00 00", "zero x gives y"},
      {add, "81 00 00 00 00 00", "00 12 34 56 78 9A", "81 00 00 00 00 00", "zero y gives x"},
      {multiply, "82 00 00 00 00 A0", "82 00 00 00 00 A0", "83 00 00 00 00 48", "-2.5 * -2.5"},
      {multiply, "FF FF FF FF FF 7F", "82 00 00 00 00 00", failure, "largest * 2"},
      {multiply, "01 00 00 00 00 00", "80 00 00 00 00 00", "00 00 00 00 00 00", "underflow, no failure"},
      {multiply, "00 00 00 00 00 80", "82 00 00 00 00 A0", "00 00 00 00 00 00", "zero is plain zero"},
      {divide, "81 00 00 00 00 00", "84 00 00 00 00 20", "7D CD CC CC CC 4C", "1 / 10"},
      {divide, "81 00 00 00 00 00", "82 00 00 00 00 40", "7F AB AA AA AA 2A", "1 / 3"},
      {divide, "81 00 00 00 00 80", "82 00 00 00 00 40", "7F AB AA AA AA AA", "-1 / 3"},
      {divide, "01 00 00 00 00 00", "84 00 00 00 00 20", "00 00 00 00 00 00", "2^-128 / 10 underflows"},
      {divide, "FF FF FF FF FF 7F", "80 00 00 00 00 00", failure, "largest / 0.5"},
      {divide, "81 00 00 00 00 00", "00 00 00 00 00 00", failure, "a zero divisor is refused"},
  };
  for (const Case& c : cases) {
    const Real48 x = from_hex(c.x);
    std::optional<Real48> r;
    switch (c.op) {
      case times_ten:
        r = real_times_ten(x);
        break;
      case add:
        r = real_add(x, from_hex(c.y));
        break;
      case multiply:
        r = real_multiply(x, from_hex(c.y));
        break;
      case divide:
        r = real_divide(x, from_hex(c.y));
        break;
    }
    EXPECT_EQ(to_hex(r), c.result) << c.x << " | " << c.y << ": " << c.why;
  }
}

TEST(Real48Arithmetic, FromInteger) {
  struct Case {
    std::int32_t value;
    const char* bytes;
  };
  // An int32 has at most 32 significant bits and the significand has 40, so each conversion is
  // exact and no rounding is involved.
  const Case cases[] = {
      {0, "00 00 00 00 00 00"},           {1, "81 00 00 00 00 00"},
      {-1, "81 00 00 00 00 80"},          {2147483647, "9F 00 FE FF FF 7F"},  // 31 significant bits
      {-2147483648, "A0 00 00 00 00 80"},  // magnitude 2^31 has no positive int32
      {123456789, "9B 00 A0 A2 79 6B"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_hex(real_from_integer(c.value)), c.bytes) << c.value;
  // The fixed seed makes a failing run repeat with the same values.
  std::mt19937 random(7);
  for (int i = 0; i < 100000; ++i) {
    const auto a = static_cast<std::int32_t>(random());
    ASSERT_EQ(real_from_integer(a), reference::from_integer(a)) << a;
    // The value is widened before it is negated, because -2147483648 has no positive counterpart
    // in 32 bits.
    ASSERT_EQ(to_hex(real_from_integer(a)),
              nearest_to(static_cast<u128>(a < 0 ? -std::int64_t{a} : a), a < 0));
  }
}

TEST(Real48Arithmetic, PowerTableHoldsTheNearestValues) {
  u128 power = 1;
  // Entry j stands for 10^(4j), up to 10^36. The last multiplication wraps past 128 bits, which is
  // defined for unsigned values, and its result is not used.
  for (int j = 0; j < 10; ++j, power *= 10000)
    EXPECT_EQ(to_hex(power_of_ten_table[j]), nearest_to(power)) << "10^" << 4 * j;
}

TEST(Real48Arithmetic, EveryPowerOfTenIsTheChain) {
  u128 power = 1;
  for (int n = 0; n <= 38; ++n, power *= 10) {
    // Starts at the nearest lower multiple of four and multiplies by ten up to three times,
    // rounding at each step. For n = 22 that is entry 5, 10^20, times ten twice. The order
    // matters, since these roundings cause the misses listed below.
    Real48 chain = power_of_ten_table[n / 4];
    for (int i = 0; i < n % 4; ++i) chain = *real_times_ten(chain);
    EXPECT_EQ(power_of_ten(n), chain) << "10^" << n;
    EXPECT_EQ(power_of_ten(n), reference::power_of_ten(n)) << "10^" << n;
    // The chain misses the nearest value exactly three times.
    const bool off = n == 22 || n == 30 || n == 35;
    EXPECT_EQ(to_hex(power_of_ten(n)) != nearest_to(power), off) << "10^" << n;
  }
  EXPECT_EQ(to_hex(power_of_ten(22)), "CA 6E 32 78 86 07");  // nearest: CA 6F ...
  EXPECT_EQ(to_hex(power_of_ten(30)), "E4 05 CD C9 F2 49");  // nearest: E4 04 ...
  EXPECT_EQ(to_hex(power_of_ten(35)), "F5 3B 96 0B 13 1A");  // nearest: F5 3A ...
  EXPECT_EQ(to_hex(power_of_ten(38)), "FF B5 50 99 76 16");
}

TEST(Real48Arithmetic, ScaleByPowerOfTen) {
  const Real48 zero{};
  const Real48 one = real_from_integer(1);
  EXPECT_FALSE(scale_by_power_of_ten(zero, 39));  // the range is checked before the value
  EXPECT_FALSE(scale_by_power_of_ten(zero, -39));
  EXPECT_EQ(to_hex(scale_by_power_of_ten(one, 38)), "FF B5 50 99 76 16");
  EXPECT_EQ(to_hex(scale_by_power_of_ten(one, -1)), "7D CD CC CC CC 4C");
  EXPECT_EQ(to_hex(scale_by_power_of_ten(from_hex("87 FE D4 78 E9 76"), 0)), "87 FE D4 78 E9 76");
  EXPECT_FALSE(scale_by_power_of_ten(real_from_integer(2), 38));  // overflow
  // One division by 10^38 gives the nearest value; parsing "1e-38" divides twice.
  EXPECT_EQ(to_hex(scale_by_power_of_ten(one, -38)), "02 54 ED DC C7 59");
  // x is about 7.3 * 10^5, so from k = 33 upward the result exceeds the largest Real48 and both
  // sides must report the failure alike.
  for (int k = -38; k <= 38; ++k) {
    const Real48 x = from_hex("94 F5 0A E6 95 32");
    ASSERT_EQ(to_hex(scale_by_power_of_ten(x, k)), to_hex(reference::scale(x, k))) << k;
  }
}

// Significands that stress the shortcuts: the ends of the range, long runs of ones,
// neighbours of each other, and uniformly random ones.
std::uint64_t interesting_significand(std::mt19937_64& random) {
  const std::uint64_t r = random();
  // The low three bits pick the shape, so about half of the draws fall to the uniform default. The
  // other cases take their parameters from higher bits of the same draw.
  switch (r % 8) {
    case 0:
      return hidden_bit + (r >> 40) % 16;
    case 1:
      return 2 * hidden_bit - 1 - (r >> 40) % 16;
    case 2:
      // A one, then a gap of 0 to 38 zeros, then ones down to the last bit. The next case is the
      // mirror image: ones from the top, then 0 to 38 zeros.
      return hidden_bit | ((hidden_bit - 1) >> ((r >> 8) % 39));
    case 3:
      return hidden_bit | (((hidden_bit - 1) << ((r >> 8) % 39)) & (hidden_bit - 1));
    default:
      return hidden_bit | ((r >> 3) & (hidden_bit - 1));
  }
}

// Both exponent bounds are inclusive, and low must not exceed high. The default starts at 1
// because exponent 0 means zero, so neither operand, nor a divisor, is ever zero by default.
Real48 interesting_value(std::mt19937_64& random, int exponent_low = 1, int exponent_high = 255) {
  const std::uint64_t m = interesting_significand(random);
  const int range = exponent_high - exponent_low + 1;
  const int e = exponent_low + static_cast<int>(random() % static_cast<std::uint64_t>(range));
  return pack_real({(random() & 1) != 0, static_cast<std::uint8_t>(e), m});
}

TEST(Real48Arithmetic, MultiplyAndDivideMatchTheReferenceAndRoundExactly) {
  std::mt19937_64 random(48);
  for (int i = 0; i < 300000; ++i) {
    const Real48 x = interesting_value(random);
    const Real48 y = interesting_value(random);
    const UnpackedReal a = unpack_real(x), b = unpack_real(y);
    const bool negative = a.negative != b.negative;

    const std::optional<Real48> product = real_multiply(x, y);
    ASSERT_EQ(to_hex(product), to_hex(reference::multiply(x, y))) << to_hex(x) << " * " << to_hex(y);
    // The two scales of 2^(e - 168) multiply to 2^(ea + eb - 336); rounded already accounts for
    // one 168, so the other is subtracted here.
    ASSERT_EQ(to_hex(product), rounded(negative, static_cast<u128>(a.significand) * b.significand,
                                       a.exponent + b.exponent - 168))
        << to_hex(x) << " * " << to_hex(y);

    // A quotient generally has no finite binary form to hand to rounded, so only the reference
    // checks it.
    const std::optional<Real48> quotient = real_divide(x, y);
    ASSERT_EQ(to_hex(quotient), to_hex(reference::divide(x, y))) << to_hex(x) << " / " << to_hex(y);
  }
}

TEST(Real48Arithmetic, DivisionShortcutOverNeighbouringSignificands) {
  // m(x) and m(y) close to each other decide whether the quotient needs the extra shift.
  std::mt19937_64 random(3);
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t my = interesting_significand(random);
    const std::int64_t delta = static_cast<std::int64_t>(random() % 9) - 4;
    // A negative delta becomes a huge unsigned number, and the addition wraps round to the
    // intended subtraction.
    std::uint64_t mx = my + static_cast<std::uint64_t>(delta);
    if (mx < hidden_bit || mx >= 2 * hidden_bit) mx = my;
    // Equal exponents keep the quotient between 1/2 and 2, so neither overflow nor underflow can
    // hide the significand.
    const Real48 x = pack_real({false, 129, mx}), y = pack_real({false, 129, my});
    ASSERT_EQ(to_hex(real_divide(x, y)), to_hex(reference::divide(x, y))) << to_hex(x) << " / " << to_hex(y);
  }
}

// Scaling divides by a power through its reciprocal: pinned for every power against the
// restoring division, with dividends at the ends of the range and next to the divisor.
TEST(Real48Arithmetic, DivisionByEveryPowerMatchesTheReference) {
  std::mt19937_64 random(39);
  for (int n = 0; n <= 38; ++n) {
    const std::uint64_t divisor = unpack_real(power_of_ten(n)).significand;
    for (int i = 0; i < 20000; ++i) {
      std::uint64_t m = interesting_significand(random);
      // Every fifth dividend lies within two units of the divisor. For 10^0 the divisor is
      // hidden_bit itself, so going below it leaves the range and the next line falls back to the
      // divisor.
      if (i % 5 == 0) m = divisor + (random() % 5) - 2;
      if (m < hidden_bit || m >= 2 * hidden_bit) m = divisor;
      const Real48 x = pack_real({(i & 1) != 0, static_cast<std::uint8_t>(1 + random() % 255), m});
      ASSERT_EQ(to_hex(scale_by_power_of_ten(x, -n)), to_hex(reference::scale(x, -n)))
          << to_hex(x) << " / 10^" << n;
    }
  }
}

TEST(Real48Arithmetic, AddAndTimesTenMatchTheReferenceAndRoundExactly) {
  std::mt19937_64 random(10);
  for (int i = 0; i < 300000; ++i) {
    Real48 x = interesting_value(random);
    // Keeps y's exponent within 50 of x's and inside 1 to 255: 20 allows 1 to 70, and 230 allows
    // 180 to 255. Wider gaps would mostly return the larger operand unchanged.
    Real48 y = interesting_value(random, x.bytes[0] > 50 ? x.bytes[0] - 50 : 1,
                                 x.bytes[0] < 205 ? x.bytes[0] + 50 : 255);
    // Gives y the sign of x, so the magnitudes add; opposite signs have their own test below.
    y.bytes[5] = static_cast<std::uint8_t>((y.bytes[5] & 0x7F) | (x.bytes[5] & 0x80));
    const UnpackedReal a = unpack_real(x), b = unpack_real(y);

    const std::optional<Real48> sum = real_add(x, y);
    ASSERT_EQ(to_hex(sum), to_hex(reference::add(x, y))) << to_hex(x) << " + " << to_hex(y);
    const int low = a.exponent < b.exponent ? a.exponent : b.exponent;
    const int d = (a.exponent > b.exponent ? a.exponent : b.exponent) - low;
    if (d <= 60) {
      // Both significands are brought to the lower exponent, which then serves as the base. With a
      // gap of at most 50 the exact sum fits in 91 bits.
      const u128 exact = (static_cast<u128>(a.significand) << (a.exponent - low)) +
                         (static_cast<u128>(b.significand) << (b.exponent - low));
      ASSERT_EQ(to_hex(sum), rounded(a.negative, exact, low)) << to_hex(x) << " + " << to_hex(y);
    }

    const std::optional<Real48> ten = real_times_ten(x);
    ASSERT_EQ(to_hex(ten), to_hex(reference::times_ten(x))) << to_hex(x);
    // The expected sign is positive even for a negative x, because real_times_ten drops the sign.
    ASSERT_EQ(to_hex(ten), rounded(false, static_cast<u128>(a.significand) * 10, a.exponent)) << to_hex(x);
  }
}

TEST(Real48Arithmetic, OppositeSignsGiveTheRoundedDifference) {
  struct Case {
    const char* x;
    const char* y;
    const char* result;
    const char* why;
  };
  // In the first row d = 2, so A000000000 shifted left by 2 less A000000000 is 1E000000000, 41
  // bits at base 130. Dropping one bit gives F000000000 with exponent 131, which is 7.5.
  const Case cases[] = {
      {"84 00 00 00 00 20", "82 00 00 00 00 A0", "83 00 00 00 00 70", "10 + -2.5"},
      {"82 00 00 00 00 A0", "84 00 00 00 00 20", "83 00 00 00 00 70",
       "the larger magnitude decides the sign"},
      {"82 00 00 00 00 A0", "82 00 00 00 00 20", "00 00 00 00 00 00", "x + -x is plain zero"},
      {"81 00 00 00 00 00", "57 00 00 00 00 80", "81 00 00 00 00 00", "d = 42 below a power of two"},
      {"81 00 00 00 00 00", "58 00 00 00 00 80", "81 00 00 00 00 00", "1 - 2^-41 is a tie, away from zero"},
      {"81 00 00 00 00 00", "58 00 00 00 00 C0", "80 FF FF FF FF 7F", "1 - 1.5 * 2^-41 drops a binade"},
      {"02 00 00 00 00 00", "01 FF FF FF FF FF", "00 00 00 00 00 00", "the difference underflows"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_hex(real_add(from_hex(c.x), from_hex(c.y))), c.result) << c.why;

  std::mt19937_64 random(11);
  for (int i = 0; i < 200000; ++i) {
    const Real48 x = interesting_value(random);
    // y's exponent never exceeds x's, so d below is 0 to 45 and can be used directly as a shift
    // count.
    Real48 y = interesting_value(random, x.bytes[0] > 45 ? x.bytes[0] - 45 : 1, x.bytes[0]);
    y.bytes[5] = static_cast<std::uint8_t>((y.bytes[5] & 0x7F) | (~x.bytes[5] & 0x80));
    // With equal exponents the leading one-bits cancel, so the difference is shorter than 40 bits
    // and has to be shifted left again.
    if (i % 4 == 0) y.bytes[0] = x.bytes[0];  // cancellation of leading bits
    const UnpackedReal a = unpack_real(x), b = unpack_real(y);
    const int d = a.exponent - b.exponent;
    const u128 big = static_cast<u128>(a.significand) << d;
    // y can be the larger only when the exponents are equal. The subtraction is then turned round,
    // because an unsigned difference must not go below zero, and the result takes y's sign.
    const bool x_larger = big >= b.significand;
    const u128 exact = x_larger ? big - b.significand : b.significand - big;
    const std::string expected = rounded(x_larger ? a.negative : b.negative, exact, b.exponent);
    ASSERT_EQ(to_hex(real_add(x, y)), expected) << to_hex(x) << " + " << to_hex(y);
    // The swapped call must give the same bytes, so the result may not depend on which operand is
    // larger or comes first.
    ASSERT_EQ(to_hex(real_add(y, x)), expected) << to_hex(y) << " + " << to_hex(x);
  }
}

}  // namespace
}  // namespace real48
