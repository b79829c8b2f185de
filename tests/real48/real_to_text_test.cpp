// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "real48/seventeen_columns.h"
#include "reference.h"
#include "support.h"

namespace real48 {
namespace {

// Checks how Real48 values become decimal text: fixed tables pin single results, and sweeps
// compare the formatter with the separate `reference` implementation over many bit patterns. In
// the tables a value travels from hex bytes through `from_hex` and `format_real` to a string,
// while decimal inputs enter through `parse`. Negative forms ask for scientific notation with that
// many digits, and forms from 0 up ask for that many decimals, both limited to 11. The sweeps seed
// their generators with constants, so a failing value turns up again on the next run.
constexpr std::int16_t seventeen_columns = -11;  // real_form(17, -1)

std::string text(const std::string& bytes, std::int16_t form = seventeen_columns) {
  return text_of(format_real(from_hex(bytes), form));
}

// Succeeds only when the whole string is consumed, so "1x" gives nullopt instead of 1. Callers in
// these tests dereference the result unchecked and must therefore pass text that parses.
std::optional<Real48> parse(const std::string& t) {
  const auto r = parse_real(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
  if (!r || r->unconsumed != 0) return std::nullopt;
  return r->value;
}

// The first hex byte is the exponent, and the top bit of the last byte is the sign. For 82 00 00
// 00 00 A0 the exponent gives 2^(130 - 129) = 2, and A0 holds the sign and the fraction 0.25, so
// the value is -(1.25 * 2) = -2.5.
TEST(Real48Format17, EdgeCases) {
  struct Case {
    const char* bytes;
    const char* text;
    const char* why;
  };
  // Twelve digits are produced and the twelfth decides the rounding to eleven. Pi gives
  // 314159265358, whose last 8 lifts the 5 before it to 6. The group at the end of the table pins
  // results that scaling in limited precision moves away from the exact decimal, so a more
  // accurate algorithm would fail here.
  const Case cases[] = {
      {"00 00 00 00 00 00", " 0.0000000000E+00", "zero"},
      {"00 00 00 00 00 80", "-0.0000000000E+00", "exponent byte 0 with the sign bit set"},
      {"81 00 00 00 00 00", " 1.0000000000E+00", "one"},
      {"82 00 00 00 00 A0", "-2.5000000000E+00", "negative"},
      {"80 00 00 00 00 00", " 5.0000000000E-01", "v < 1 after scaling: times ten"},
      {"7D CD CC CC CC 4C", " 1.0000000000E-01", "nearest to 0.1"},
      {"87 FE D4 78 E9 76", " 1.2345600000E+02", "nearest to 123.456"},
      {"82 21 A2 DA 0F 49", " 3.1415926536E+00", "nearest to pi, rounded up"},
      {"5F BE CE FE E6 5B", " 1.0000000000E-10", "nearest to 1E-10"},
      {"FF B5 50 99 76 16", " 1.0000000000E+38", "nearest to 1E38"},
      {"FF FF FF FF FF 7F", " 1.7014118346E+38", "largest value"},
      {"01 00 00 00 00 00", " 2.9387358771E-39", "smallest: the estimate -39 becomes -38"},
      {"A5 FC 3F B7 43 3A", " 1.0000000000E+11", "99999999999.5: the carry makes a new digit"},
      {"84 FD FF FF FF 1F", " 1.0000000000E+01", "nearest to 9.99999999995"},
      {"84 FC FF FF FF 1F", " 9.9999999999E+00", "the next value below it"},
      // The text differs from the exact decimal rounding of the stored value:
      {"A5 28 40 B7 43 3A", " 1.0000000000E+11", "100000000005, exact: ...0001E+11"},
      {"A5 78 40 B7 43 3A", " 1.0000000001E+11", "100000000015, exact: ...0002E+11"},
      {"A6 14 40 B7 43 3A", " 2.0000000001E+11", "200000000005, exact: the same"},
      {"94 F5 0A E6 95 32", " 7.3148637767E+05", "exact: 7.3148637768E+05"},
      {"7E B4 30 80 C5 65", " 2.2438621805E-01", "exact: 2.2438621804E-01"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.bytes), c.text) << c.bytes << ": " << c.why;
}

// These are the raw digits before any rounding: pi ends in 358 here, where the formatted text ends
// in 36. The length 12 is passed explicitly because it bounds how much of the digit array is read.
TEST(Real48Format17, Digits) {
  const RealDigits pi = real48_digits(from_hex("82 21 A2 DA 0F 49"));
  EXPECT_EQ(std::string(pi.digits, 12), "314159265358");
  EXPECT_EQ(pi.exponent, 0);
  // An exponent byte of 0 means zero whatever the other bytes hold, so none of them may leak into
  // the digits or the exponent.
  const RealDigits zero = real48_digits(from_hex("00 12 34 56 78 9A"));
  EXPECT_EQ(std::string(zero.digits, 12), "000000000000");
  EXPECT_EQ(zero.exponent, 0);
  const RealDigits smallest = real48_digits(from_hex("01 00 00 00 00 00"));
  EXPECT_EQ(smallest.exponent, -39);
  EXPECT_EQ(real48_digits(from_hex("FF FF FF FF FF FF")).exponent, 38);
}

// With negative decimals the width becomes a digit count by giving up six columns for the sign,
// the point, the E, the exponent's sign and its two digits. Width 10 leaves 4 digits, so the form
// is -4. The count is held between 2 and 11, as the narrow and wide cases show.
TEST(Real48Form, WidthAndDecimals) {
  struct Case {
    std::int16_t width, decimals, form;
    const char* why;
  };
  const Case cases[] = {
      {17, -1, -11, "the 17-column form"},
      {8, -1, -2, "width 8: two digits"},
      {0, -1, -2, "width 0 also gives two digits"},
      {-32768, -1, -2, "the most negative width"},
      {10, -1, -4, "width 10"},
      {20, -1, -11, "wider than 17: still 11 digits, blanks in front"},
      {32767, -32768, -11, "extreme width and decimals"},
      {0, 0, 0, "fixed, no decimals"},
      {0, 11, 11, "the most decimals"},
      {0, 15, 11, "above 11 acts as 11"},
      {0, 32767, 11, "above 11 acts as 11"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(real_form(c.width, c.decimals), c.form) << c.width << ", " << c.decimals << ": " << c.why;
}

TEST(Real48FormatOther, ScientificWidths) {
  EXPECT_EQ(text("81 00 00 00 00 00", real_form(8, -1)), " 1.0E+00");
  EXPECT_EQ(text("87 FE D4 78 E9 76", real_form(8, -1)), " 1.2E+02");
  EXPECT_EQ(text("81 00 00 00 00 00", real_form(10, -1)), " 1.000E+00");
  // The form is passed directly because `real_form` gives two digits even for the narrowest widths
  // in its table.
  EXPECT_EQ(text("82 00 00 00 00 A0", -1), "-3E+00");                 // N = 1: no point, N + 5 characters
  EXPECT_EQ(text("84 00 00 00 00 A0", -1), "-1E+01");                 // -10 rounds up into a new exponent
  EXPECT_EQ(text("81 00 00 00 00 00", -32768), " 1.0000000000E+00");  // held within -11
}

// The K in the reasons is the number of significant digits kept: decimals + decimal exponent + 1.
// For 0.0078 with 2 decimals it is 2 - 3 + 1 = 0, so the first digit, 7, only decides the rounding
// and carries into 0.01. For 0.000488 it is 2 - 4 + 1 = -1, and nothing is rounded.
TEST(Real48FormatOther, FixedForm) {
  struct Case {
    const char* bytes;
    std::int16_t decimals;
    const char* text;
    const char* why;
  };
  // The table keeps only a pointer to this string's characters, so the string must be declared
  // before the cases and outlive the loop over them.
  const std::string nearest_minus_0_004 = to_hex(*parse("-0.004"));
  const Case cases[] = {
      {"82 00 00 00 00 A0", 0, "-3", "-2.5: half rounds away from zero"},
      {"80 00 00 00 00 00", 0, "1", "0.5: K = 0 and the carry makes the digit"},
      {"7E 00 00 00 00 00", 1, "0.1", "0.125: the dropped digit is 2"},
      {"7D CD CC CC CC 4C", 0, "0", "nearest to 0.1: nothing significant"},
      {"7D CD CC CC CC 4C", 2, "0.10", "one zero padded"},
      {"87 FE D4 78 E9 76", 1, "123.5", "rounded to one decimal"},
      {"87 FE D4 78 E9 76", 3, "123.456", "shown as typed"},
      {"5F BE CE FE E6 5B", 11, "0.00000000010", "zeros between the point and the digit"},
      {"84 FD FF FF FF 1F", 10, "10.0000000000", "the carry adds an integer digit"},
      {nearest_minus_0_004.c_str(), 2, "-0.00", "small negatives keep the sign"},
      {"00 00 00 00 00 80", 2, "-0.00", "so does a zero with the sign bit"},
      {"00 00 00 00 00 00", 0, "0", "zero"},
      {"FF FF FF FF FF 7F", 2, "170141183460000000000000000000000000000.00", "at most 11 digits"},
      {"FF FF FF FF FF FF", 11, "-170141183460000000000000000000000000000.00000000000",
       "the longest text: 52 characters"},
      {"81 00 00 00 00 00", 15, "1.00000000000", "decimals above 11 act as 11"},
      {"01 00 00 00 00 00", 11, "0.00000000000", "far below the shown decimals"},
      {"76 00 00 00 00 00", 2, "0.00", "2^-11 = 0.000488: K < 0, no rounding"},
      {"7A 00 00 00 00 00", 2, "0.01", "2^-7 = 0.0078: K = 0 rounds up to 0.01"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text(c.bytes, real_form(0, c.decimals)), c.text) << c.bytes << ": " << c.why;
}

// format_real into the caller's storage: in place with real_text_room bytes, copied when
// less room still holds the text, nothing written (and nullptr) when it does not.
TEST(Real48FormatInto, CallerStorage) {
  const Real48 x = from_hex("87 FE D4 78 E9 76");
  char room[real_text_room + 8];
  // No formatted text contains '#', so a byte that no longer reads '#' was written to.
  std::memset(room, '#', sizeof room);
  char* end = format_real(x, seventeen_columns, room, room + real_text_room);
  EXPECT_EQ(std::string(room, end), " 1.2345600000E+02") << "in place";
  // The check starts after the full room, not after the text: with real_text_room bytes available,
  // the formatter may use the space behind the text as well.
  EXPECT_EQ(std::string(room + real_text_room, 8), std::string(8, '#')) << "nothing past the room";

  struct Case {
    // Signed, so that a case can place the end before the beginning.
    std::ptrdiff_t room;
    std::int16_t form;
    const char* text;  // nullptr: does not fit
    const char* why;
  };
  const Case cases[] = {
      {17, seventeen_columns, " 1.2345600000E+02", "exactly the room of the text"},
      {16, seventeen_columns, nullptr, "one byte short"},
      {7, 3, "123.456", "fixed form, exactly its room"},
      {6, 3, nullptr, "fixed form, one short"},
      {0, 0, nullptr, "no room at all"},
      {-5, 0, nullptr, "an inverted range"},
  };
  for (const Case& c : cases) {
    std::memset(room, '#', sizeof room);
    // Eight bytes stay free in front. They reveal writes before the text, and they keep `first -
    // 5` of the inverted range inside the array.
    char* const first = room + 8;
    end = format_real(x, c.form, first, first + c.room);
    if (c.text == nullptr) {
      EXPECT_EQ(end, nullptr) << c.why;
    } else {
      // An ASSERT, since building a string from `first` to a null end would be invalid.
      ASSERT_NE(end, nullptr) << c.why;
      EXPECT_EQ(std::string(first, end), c.text) << c.why;
    }
    // A case that does not fit counts as 0 bytes written, so the check below then covers
    // everything from `first` on. It also rules out a terminating zero after a text that fits.
    const std::size_t written = c.text ? std::strlen(c.text) : 0;
    EXPECT_EQ(std::string(first + written, room + sizeof room),
              std::string(room + sizeof room - (first + written), '#'))
        << c.why << ": nothing written past the text";
    EXPECT_EQ(std::string(room, 8), std::string(8, '#')) << c.why << ": nothing before it";
  }
}

// Every exponent byte, with fractions at both ends and in between, in every form.
TEST(Real48FormatSweep, EveryExponentByteInEveryForm) {
  std::mt19937_64 random(1);
  for (int e = 0; e < 256; ++e) {
    for (int variant = 0; variant < 40; ++variant) {
      // Variants 0 and 1 take the smallest and the largest fraction, and the rest are random.
      // Masking with hidden_bit - 1 keeps random bits out of the leading mantissa bit, which is
      // set separately.
      std::uint64_t fraction = variant == 0 ? 0 : variant == 1 ? hidden_bit - 1 : random() & (hidden_bit - 1);
      Real48 x = pack_real({variant % 3 == 2, static_cast<std::uint8_t>(e), hidden_bit | fraction});
      // Exponent byte 0 has no fraction worth varying, so the variants alternate between all bytes
      // clear and all others set, the latter with the sign bit on.
      if (e == 0) x = from_hex(variant % 2 ? "00 00 00 00 00 00" : "00 FF FF FF FF FF");
      const RealDigits d = real48_digits(x);
      const reference::Digits expected = reference::digits(x);
      ASSERT_EQ(std::string(d.digits, 12), expected.digits) << to_hex(x);
      ASSERT_EQ(d.exponent, expected.exponent) << to_hex(x);
      // A non-zero value must start with a non-zero digit; otherwise its exponent would be one too
      // high.
      ASSERT_TRUE(e == 0 || d.digits[0] != '0') << to_hex(x);
      ASSERT_TRUE(d.exponent >= -39 && d.exponent <= 38) << to_hex(x);
      // Forms -12 and 12 lie one step outside the limits and must act like -11 and 11.
      for (int form = -12; form <= 12; ++form) {
        const std::string got = text_of(format_real(x, static_cast<std::int16_t>(form)));
        ASSERT_EQ(got, reference::format(x, form)) << to_hex(x) << " form " << form;
        if (form < 0) {
          // n digits take n + 6 characters: 11 digits make 17. A single digit has no point and
          // takes 6 instead of 7.
          const int n = form < -11 ? 11 : -form;
          ASSERT_EQ(got.size(), static_cast<std::size_t>(n == 1 ? 6 : n + 6)) << to_hex(x);
        } else {
          // The longest fixed text is a minus sign, 39 integer digits, the point and 11 decimals:
          // 1 + 39 + 1 + 11 = 52.
          ASSERT_LE(got.size(), 52u) << to_hex(x);
        }
      }
    }
  }
}

// The 17-column layout, column by column, over random bit patterns.
TEST(Real48FormatSweep, SeventeenColumnLayout) {
  std::mt19937_64 random(17);
  for (int i = 0; i < 300000; ++i) {
    Real48 x{};
    const std::uint64_t r = random();
    // The low 48 bits of one draw fill the six bytes, so signs, zeros and extreme exponents all
    // occur without special handling.
    for (int b = 0; b < 6; ++b) x.bytes[b] = static_cast<std::uint8_t>(r >> (8 * b));
    const std::string t = text_of(format_real(x, seventeen_columns));
    ASSERT_EQ(t.size(), 17u);
    ASSERT_EQ(t[0], real_is_negative(x) ? '-' : ' ');
    ASSERT_TRUE(t[1] >= (real_is_zero(x) ? '0' : '1') && t[1] <= (real_is_zero(x) ? '0' : '9')) << t;
    ASSERT_EQ(t[2], '.');
    for (int c = 3; c < 13; ++c) ASSERT_TRUE(t[c] >= '0' && t[c] <= '9') << t;
    ASSERT_EQ(t[13], 'E');
    ASSERT_TRUE(t[14] == '+' || t[14] == '-');
    // The tens digit of the exponent stops at 3 because decimal exponents run from -39 to 38.
    ASSERT_TRUE(t[15] >= '0' && t[15] <= '3' && t[16] >= '0' && t[16] <= '9') << t;
    ASSERT_EQ(t, reference::format(x, -11));
  }
}

// The dump's entry: the same text without the leading blank, written where it is asked and
// nowhere else, over every exponent byte (both ends of the fraction) and random patterns.
TEST(Real48FormatSweep, SeventeenColumnsWithoutBlank) {
  std::mt19937_64 random(48);
  for (int i = 0; i < 200000; ++i) {
    Real48 x{};
    const std::uint64_t r = random();
    for (int b = 0; b < 6; ++b) x.bytes[b] = static_cast<std::uint8_t>(r >> (8 * b));
    // The low bit of i picks the fraction, the next one the sign, and the rest the exponent byte.
    // For i = 515 that is exponent byte 128, negative, with the largest fraction. 256 * 4 = 1024
    // values cover every combination.
    if (i < 1024) {  // each exponent byte with the smallest and the largest fraction, both signs
      x = pack_real({(i & 2) != 0, static_cast<std::uint8_t>(i >> 2), hidden_bit | ((i & 1) ? hidden_bit - 1 : 0)});
    }
    std::string expected = reference::format(x, -11);
    // Only a blank is dropped. A minus sign stays, so the text has 16 characters for positive
    // values and 17 for negative ones.
    if (expected[0] == ' ') expected.erase(0, 1);
    // Eight guard bytes stand on each side of the room the function may need.
    char line[8 + to_text::seventeen_columns_room + 8];
    std::memset(line, '#', sizeof line);
    char* const end = to_text::put_seventeen_columns_without_blank(layout::to_word(x), line + 8);
    ASSERT_EQ(std::string(line + 8, end), expected) << to_hex(x);
    ASSERT_EQ(std::string(line, 8), "########") << to_hex(x) << ": written before the text";
    // Stricter than a check of the room: even the byte right after the text, inside
    // seventeen_columns_room, must be untouched.
    ASSERT_EQ(std::string(end, line + sizeof line), std::string(line + sizeof line - end, '#'))
        << to_hex(x) << ": written past the text";
  }
}

// A decimal of at most 11 significant digits between 1E-17 and 1E17, stored as its
// nearest Real48, shows exactly those digits.
TEST(Real48FormatSweep, ShortDecimalsComeBackUnchanged) {
  std::mt19937_64 random(11);
  for (int i = 0; i < 200000; ++i) {
    // Starting at 10^10 keeps the first digit non-zero, so the typed digits are already in the
    // normalized form that the output uses.
    const std::uint64_t mantissa = 10000000000ull + random() % 90000000000ull;  // 11 digits
    // Gives -17 to 16, so the values stay below 1E17.
    const int exponent = static_cast<int>(random() % 34) - 17;                  // of the first digit
    std::string digits = std::to_string(mantissa);
    const std::string typed = digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(exponent);
    char expected[32];
    std::snprintf(expected, sizeof expected, " %c.%sE%c%02d", digits[0], digits.substr(1).c_str(),
                  exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
    ASSERT_EQ(text_of(format_real(*parse(typed), seventeen_columns)), expected) << typed;
  }
}

// Values 1 to 8 are scaled by exactly 1, so their digits are the correctly rounded ones.
TEST(Real48FormatSweep, OneToEightRoundsCorrectly) {
  __extension__ typedef unsigned __int128 u128;
  std::mt19937_64 random(8);
  for (int i = 0; i < 100000; ++i) {
    // Exponent bytes 129 to 131 cover 1 up to, but not including, 8.
    const std::uint8_t e = static_cast<std::uint8_t>(129 + random() % 3);
    const std::uint64_t m = hidden_bit | (random() & (hidden_bit - 1));
    const Real48 x = pack_real({false, e, m});
    // x * 10^10 rounded half up: floor((m * 10^10 * 2 / 2^(168 - e) + 1) / 2).
    const u128 twice = (u128{m} * 10000000000ull * 2) >> (168 - e);
    // `twice` is x * 2 * 10^10 cut to an integer, so adding 1 and halving rounds half up: 5,
    // standing for 2.5, becomes 3, while 4 becomes 2. The product can pass 2^64, hence the 128-bit
    // type, but the result is below 8 * 10^10 + 1 and fits 64 bits.
    const std::string exact = std::to_string(static_cast<std::uint64_t>((twice + 1) / 2));
    const std::string shown = text_of(format_real(x, seventeen_columns));
    // Built by append: GCC 12 at -O3 takes the sum of two temporaries for an overlapping
    // copy (a false -Wrestrict).
    ASSERT_EQ(shown.substr(1, 1).append(shown, 3, 10), exact) << to_hex(x);
  }
}

// Powers of ten are where a slightly low scaled value would show as 9.999... with the exponent one
// too small. The non-negative powers are checked both from `power_of_ten` and through the parser,
// the negative ones through the parser alone.
TEST(Real48FormatSweep, EveryPowerOfTen) {
  for (int n = 0; n <= 38; ++n) {
    char expected[20];
    std::snprintf(expected, sizeof expected, " 1.0000000000E+%02d", n);
    EXPECT_EQ(text_of(format_real(power_of_ten(n), seventeen_columns)), expected) << n;
    EXPECT_EQ(text_of(format_real(*parse("1e" + std::to_string(n)), seventeen_columns)), expected) << n;
    // For 0 the negative pattern would expect E-00, but a zero exponent is written with a plus
    // sign.
    if (n == 0) continue;
    std::snprintf(expected, sizeof expected, " 1.0000000000E-%02d", n);
    EXPECT_EQ(text_of(format_real(*parse("1e-" + std::to_string(n)), seventeen_columns)), expected) << n;
  }
}

}  // namespace
}  // namespace real48
