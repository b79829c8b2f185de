// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <type_traits>

#include "support.h"

namespace real48 {
namespace {

static_assert(sizeof(Real48) == 6, "a Real48 is its six record bytes");
// Allows the six bytes to be copied to and from a record with memcpy.
static_assert(std::is_trivially_copyable_v<Real48>);

TEST(Real48Format, WorkedExamples) {
  struct Case {
    Real48 value;
    const char* bytes;
    const char* why;
  };
  // The values come from arithmetic, so a wrong integer conversion or division fails here too. The
  // exponent byte is k + 129 and f is the fraction scaled by 2^39. For 10 = 2^3 * 1.25, k = 3
  // gives 84, and f = 0.25 * 2^39 = 2^37 sets bit 5 of the last byte, which is 20.
  const Case cases[] = {
      {real_from_integer(1), "81 00 00 00 00 00", "k = 0, f = 0"},
      {*real_divide(real_from_integer(1), real_from_integer(2)), "80 00 00 00 00 00", "k = -1"},
      {real_from_integer(10), "84 00 00 00 00 20", "f = 2^37 lands in byte 5"},
      {*real_divide(real_from_integer(-5), real_from_integer(2)), "82 00 00 00 00 A0",
       "sign bit added to byte 5"},
      {*real_divide(real_from_integer(1), real_from_integer(10)), "7D CD CC CC CC 4C",
       "0.6 * 2^39 rounds up to ...333"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_hex(c.value), c.bytes) << c.why;
}

TEST(Real48Format, UnpackAndPackAreInverse) {
  struct Case {
    const char* bytes;
    bool negative;
    std::uint8_t exponent;
    std::uint64_t significand;
  };
  // The sign is stored where the significand's leading bit would be, so unpacking must put
  // hidden_bit back for either sign. The last case has different bytes throughout, which exposes
  // any mistake in their order.
  const Case cases[] = {
      {"81 00 00 00 00 80", true, 0x81, hidden_bit},                     // -1
      {"FF FF FF FF FF FF", true, 0xFF, 2 * hidden_bit - 1},             // most negative
      {"FF FF FF FF FF 7F", false, 0xFF, 2 * hidden_bit - 1},            // largest
      {"01 00 00 00 00 00", false, 0x01, hidden_bit},                    // smallest positive
      {"80 FF FF FF FF 7F", false, 0x80, 2 * hidden_bit - 1},            // 1 - 2^-40
      {"81 01 00 00 00 00", false, 0x81, hidden_bit + 1},                // 1 + 2^-39
      {"9B 00 A0 A2 79 6B", false, 0x9B, hidden_bit | 0x6B79A2A000ull},  // every byte in use
  };
  for (const Case& c : cases) {
    const UnpackedReal u = unpack_real(from_hex(c.bytes));
    EXPECT_EQ(u.negative, c.negative) << c.bytes;
    EXPECT_EQ(u.exponent, c.exponent) << c.bytes;
    EXPECT_EQ(u.significand, c.significand) << c.bytes;
    EXPECT_EQ(to_hex(pack_real(u)), c.bytes);
  }
}

TEST(Real48Format, ZeroIsTheExponentByteAlone) {
  const Real48 plain = from_hex("00 00 00 00 00 00");
  const Real48 dirty = from_hex("00 12 34 56 78 9A");
  EXPECT_TRUE(real_is_zero(plain));
  EXPECT_TRUE(real_is_zero(dirty));
  EXPECT_FALSE(real_is_zero(from_hex("01 00 00 00 00 00")));
  EXPECT_FALSE(real_is_negative(plain));
  EXPECT_TRUE(real_is_negative(dirty));  // the display shows it
  // Only the sign bit is cleared, 9A becoming 1A; the leftover bytes of a zero pattern are kept.
  EXPECT_EQ(to_hex(real_magnitude(dirty)), "00 12 34 56 78 1A");
}

TEST(Real48Format, NegationFlipsOneBit) {
  const Real48 x = from_hex("87 FE D4 78 E9 76");
  Real48 minus = x;
  // x is positive, so the flip sets the sign: 76 becomes F6. Packing the same fields with negative
  // set must give identical bytes.
  minus.bytes[5] ^= 0x80;
  EXPECT_TRUE(real_is_negative(minus));
  EXPECT_EQ(real_magnitude(minus), x);
  UnpackedReal u = unpack_real(x);
  u.negative = true;
  EXPECT_EQ(pack_real(u), minus);
}

TEST(Real48Format, NeighboursOfOne) {
  const Real48 one = real_from_integer(1);
  // One has exponent byte 129, so 129 - 40 with the bare leading bit is 2^-40, the spacing just
  // below one. Adding it to 1 - 2^-40 carries through all 40 bits into the next exponent.
  const Real48 two40 = pack_real({false, 129 - 40, hidden_bit});  // 2^-40
  const Real48 below = from_hex("80 FF FF FF FF 7F");
  const Real48 above = from_hex("81 01 00 00 00 00");
  // 1 - 2^-40 and 1 + 2^-39 sit one unit away on either side.
  EXPECT_EQ(to_hex(real_add(below, two40)), "81 00 00 00 00 00");
  // Above one the spacing doubles to 2^-39, hence the different exponent here.
  EXPECT_EQ(to_hex(real_add(one, pack_real({false, 129 - 39, hidden_bit}))), to_hex(above));
}

}  // namespace
}  // namespace real48
