// SPDX-License-Identifier: MIT
// exact_decimal: hand-picked values, the buffer-size contract, and every exponent byte with
// the edge significands plus 10^7 random patterns, each text checked by an independent
// computation: read back as the integer N of its digits with k fraction digits, it must
// satisfy N * 2^(168 - e) = m * 10^k (or N = m * 2^(e - 168)), with no superfluous digit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "tests/real48/support.h"

namespace real48 {
namespace {

// Unsigned integer of up to 832 bits (the largest side is a 170-digit N, 565 bits, shifted by
// 167 bits), 32-bit words, least significant first.
constexpr int big_words = 26;
// used counts the words up to the highest non-zero one, and zero has used == 0. Equality relies on
// this, so any operation that can leave zero words on top must trim them.
struct BigInt {
  std::uint32_t words[big_words] = {};
  int used = 0;
};

// Computes a * factor + addend in place. The product of two 32-bit numbers plus a 32-bit carry
// still fits in 64 bits. Starting from zero, a non-zero addend becomes the first word and a zero
// one leaves used at 0. Nothing checks for room in the array; callers must stay within big_words.
void multiply_add(BigInt& a, std::uint32_t factor, std::uint32_t addend) {
  std::uint64_t carry = addend;
  for (int i = 0; i < a.used; ++i) {
    const std::uint64_t t = std::uint64_t{a.words[i]} * factor + carry;
    a.words[i] = static_cast<std::uint32_t>(t);
    carry = t >> 32;
  }
  if (carry != 0) a.words[a.used++] = static_cast<std::uint32_t>(carry);
}

void shift_left(BigInt& a, int bits) {
  const int words = bits / 32, rest = bits % 32;
  std::uint32_t shifted[big_words] = {};
  for (int i = 0; i < a.used; ++i) {
    shifted[i + words] |= a.words[i] << rest;
    // A shift by 32 is undefined for a 32-bit word, hence the test of rest. The spill word is
    // written only when it holds bits, so an empty spill never touches the word past the result.
    if (rest != 0 && a.words[i] >> (32 - rest)) shifted[i + words + 1] |= a.words[i] >> (32 - rest);
  }
  // First assumes the largest growth, then trims. Shifting 2^39 (two words) by 36 gives words = 1
  // and rest = 4: used becomes 4 and is cut back to 3.
  a.used += words + 1;
  std::memcpy(a.words, shifted, sizeof shifted);
  while (a.used > 0 && a.words[a.used - 1] == 0) --a.used;
}

bool operator==(const BigInt& a, const BigInt& b) {
  return a.used == b.used &&
         std::memcmp(a.words, b.words, sizeof(std::uint32_t) * static_cast<std::size_t>(a.used)) == 0;
}

// Whether text is exactly the decimal value of x, in the stated form.
testing::AssertionResult is_exact_decimal(Real48 x, const std::string& text) {
  std::size_t i = 0;
  // The minus sign must be there exactly when the sign bit is set, for zero patterns too, which
  // read "-0".
  if (real_is_negative(x) != (!text.empty() && text[0] == '-'))
    return testing::AssertionFailure() << "sign of " << text;
  if (real_is_negative(x)) ++i;
  const std::size_t point = text.find('.');
  const std::size_t integer_end = point == std::string::npos ? text.size() : point;
  if (integer_end == i) return testing::AssertionFailure() << "no integer digit in " << text;
  // A lone 0 before the point is required for values below one; only a zero followed by more
  // integer digits is rejected.
  if (text[i] == '0' && integer_end - i > 1) return testing::AssertionFailure() << "leading zero in " << text;
  int fraction_digits = 0;
  if (point != std::string::npos) {
    fraction_digits = static_cast<int>(text.size() - point - 1);
    if (fraction_digits == 0 || text.back() == '0')
      return testing::AssertionFailure() << "empty fraction or trailing zero in " << text;
  }
  // N, nine digits at a time.
  BigInt n;
  // group collects digits and scale is ten to their count. Nine digits are the limit, since 10^9
  // still fits in 32 bits and 10^10 does not.
  std::uint32_t group = 0, scale = 1;
  for (; i < text.size(); ++i) {
    // Skipping the point makes N the number without it: "-2.5" gives N = 25 with one fraction
    // digit. A second point fails the digit test below.
    if (i == point) continue;
    if (text[i] < '0' || text[i] > '9') return testing::AssertionFailure() << "byte in " << text;
    group = group * 10 + static_cast<std::uint32_t>(text[i] - '0');
    scale *= 10;
    if (scale == 1000000000) {
      multiply_add(n, scale, group);
      group = 0;
      scale = 1;
    }
  }
  // The last group may have fewer than nine digits, so N is multiplied by just the power of ten
  // that they need.
  if (scale > 1) multiply_add(n, scale, group);
  while (n.used > 0 && n.words[n.used - 1] == 0) --n.used;
  // Stays zero for a zero pattern, so that N must then be zero as well.
  BigInt m;
  if (!real_is_zero(x)) {
    const std::uint64_t significand = unpack_real(x).significand;
    m.words[0] = static_cast<std::uint32_t>(significand);
    m.words[1] = static_cast<std::uint32_t>(significand >> 32);
    m.used = 2;
    // Multiplies by 10^k in steps of at most 10^9, because the factor is a 32-bit number: 20
    // fraction digits take 10^9, 10^9 and 10^2.
    for (int k = 0; k < fraction_digits; k += 9) {
      std::uint32_t power = 1;
      for (int j = k; j < fraction_digits && j < k + 9; ++j) power *= 10;
      multiply_add(m, power, 0);
    }
    // Only left shifts are used, on whichever side needs one, so no bit is lost to a division. For
    // -2.5 the exponent is 130: m * 10 = 5 * 2^37 * 10 must equal 25 * 2^38, and both are 50 *
    // 2^37.
    const int shift = unpack_real(x).exponent - 168;
    if (shift > 0) shift_left(m, shift);
    if (shift < 0) shift_left(n, -shift);
  }
  if (!(n == m)) return testing::AssertionFailure() << to_hex(x) << " is not " << text;
  return testing::AssertionSuccess();
}

// The text has no terminator, so the returned length delimits it. A return of 0 gives an empty
// string, which is_exact_decimal rejects.
std::string exact(Real48 x) {
  char text[exact_decimal_max_length];
  return std::string(text, exact_decimal(x, text, sizeof text));
}

TEST(ExactDecimal, HandPickedValues) {
  struct Case {
    const char* bytes;
    const char* text;
    const char* why;
  };
  // At exponent byte A8 (168) the significand is the value itself. The same significand 2^39 + 1
  // reads 549755813889 there, half of that with A7 and twice that with A9.
  const Case cases[] = {
      {"00 00 00 00 00 00", "0", "zero"},
      {"00 12 34 56 78 9A", "-0", "zero pattern with the sign bit"},
      {"81 00 00 00 00 00", "1", "one, no point"},
      {"82 00 00 00 00 A0", "-2.5", "sign and one fraction digit"},
      {"80 00 00 00 00 00", "0.5", "below one starts with 0"},
      {"7D CD CC CC CC 4C", "0.1000000000000227373675443232059478759765625", "nearest to 0.1"},
      {"A8 00 00 00 00 00", "549755813888", "2^39: the last exponent with a fraction bit to spare"},
      {"A9 01 00 00 00 00", "1099511627778", "2^40 + 2: no fraction left"},
      {"A8 01 00 00 00 00", "549755813889", "the unit is one: the last exponent with no fraction"},
      {"A7 01 00 00 00 00", "274877906944.5", "one fraction bit"},
      {"FF FF FF FF FF 7F", "170141183460314489226776631181521715200", "largest: 39 digits"},
      {"01 00 00 00 00 00",
       "0."
       "00000000000000000000000000000000000000293873587705571876992184134305561419454666389193021880377187926"
       "569604314863681793212890625",
       "smallest: 2^-128"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exact(from_hex(c.bytes)), c.text) << c.why;
    // Feeds the handwritten text to the checker, so that a checker that rejects correct texts is
    // found here and not in the sweeps.
    EXPECT_TRUE(is_exact_decimal(from_hex(c.bytes), c.text)) << "the check itself, " << c.why;
  }
}

TEST(ExactDecimal, LongestTextHasTheStatedLength) {
  // The lowest exponent with an odd significand needs the most fraction digits: its last bit is
  // worth 2^-167, which takes 167 of them. With "-0." in front that makes 170 characters.
  const std::string text = exact(from_hex("01 01 00 00 00 80"));  // 2^-128 * (1 + 2^-39), negative
  EXPECT_EQ(text.size(), exact_decimal_max_length);
  EXPECT_EQ(text.substr(0, 44), "-0.00000000000000000000000000000000000000293");
  EXPECT_EQ(text.substr(text.size() - 6), "078125");
}

TEST(ExactDecimal, TooSmallABufferGivesZeroAndWritesNothing) {
  const Real48 x = from_hex("82 00 00 00 00 A0");  // "-2.5"
  char text[8];
  std::memset(text, '#', sizeof text);
  // Three bytes are one too few and four are exactly enough, since no terminator is written. Zero
  // is an unambiguous failure result because even the shortest text has one character.
  EXPECT_EQ(exact_decimal(x, text, 3), 0u);
  EXPECT_EQ(std::string(text, sizeof text), "########");
  EXPECT_EQ(exact_decimal(x, text, 4), 4u);
  EXPECT_EQ(std::string(text, 4), "-2.5");
  EXPECT_EQ(exact_decimal(from_hex("00 00 00 00 00 00"), text, 0), 0u);
}

TEST(ExactDecimal, EveryExponentWithEdgeSignificands) {
  const std::uint64_t significands[] = {hidden_bit,        hidden_bit + 1,  hidden_bit + (hidden_bit >> 1),
                                        0xAAAAAAAAAAull,   0xD555555555ull, 2 * hidden_bit - 2,
                                        2 * hidden_bit - 1};
  for (int e = 0; e <= 255; ++e)
    for (std::uint64_t m : significands)
      for (bool negative : {false, true}) {
        // Exponent byte 0 is included here, written as raw bytes with all the other bits set to
        // show that they do not reach the digits. The last byte, FF or 7F, supplies the sign.
        const Real48 x = e == 0 ? from_hex(negative ? "00 FF FF FF FF FF" : "00 FF FF FF FF 7F")
                                : pack_real({negative, static_cast<std::uint8_t>(e), m});
        ASSERT_TRUE(is_exact_decimal(x, exact(x)));
      }
}

// 10^7 random patterns in ten shards, so that the test runner can spread them.
class ExactDecimalRandom : public testing::TestWithParam<int> {};

TEST_P(ExactDecimalRandom, MatchesTheIndependentCheck) {
  // Each shard has its own fixed seed, 1000 to 1009, so the shards draw different sequences and a
  // failure can be repeated.
  std::mt19937_64 random(1000 + static_cast<unsigned>(GetParam()));
  for (int i = 0; i < 1'000'000; ++i) {
    const std::uint64_t bits = random();
    Real48 x;
    for (int b = 0; b < 6; ++b) x.bytes[b] = static_cast<std::uint8_t>(bits >> (8 * b));
    ASSERT_TRUE(is_exact_decimal(x, exact(x)));
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, ExactDecimalRandom, testing::Range(0, 10));

}  // namespace
}  // namespace real48
