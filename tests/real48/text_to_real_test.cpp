// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "reference.h"
#include "support.h"

namespace real48 {
namespace {

const char* const zero = "00 00 00 00 00 00";
const char* const failure = "failure";

// From storage of exactly the text's size: a short std::string keeps its bytes inside the
// object, where the sanitizer would not see a read past the text's end.
std::optional<ParsedReal> parse(const std::string& text) {
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  return parse_real(bytes.data(), bytes.size());
}

// head, count copies of c, then tail. Built by append: GCC 12 at -O3 takes "text" plus a
// temporary string for an overlapping copy (a false -Wrestrict).
std::string run_of(const char* head, std::size_t count, char c, const char* tail = "") {
  std::string t(head);
  t.append(count, c).append(tail);
  return t;
}

// The bytes when the whole text converts, "failure", or "left N" when N bytes are left.
std::string outcome(const std::string& text) {
  const std::optional<ParsedReal> r = parse(text);
  // Failure is looked at first, then the bytes left. A number that stops early is reported by its
  // remainder alone, so "1ex" gives "left 1" and its value is not compared.
  if (!r) return failure;
  if (r->unconsumed != 0) return "left " + std::to_string(r->unconsumed);
  return to_hex(r->value);
}

// In the reasons below, n is the explicit exponent less the number of fraction digits: "123.456"
// has n = -3 and "0.0e39" has n = 39 - 1 = 38. A text converts only for explicit exponents from
// -63 to 63 and n from -74 to 38, so eleven fraction digits with e-63 still give zero (n = -74)
// while twelve fail (n = -75).
TEST(Real48Parse, EdgeCases) {
  struct Case {
    std::string text;
    const char* result;
    const char* why;
  };
  // 10^39 - 1 lies above 2^127, about 1.70e38, which the largest Real48 stays just below.
  const std::string nines39(39, '9');
  // The first byte is the exponent plus 129, the other five hold the fraction with the low byte
  // first, and the top bit of the last byte is the sign. For -2.5 = -1.25 * 2^1 that is 82 for the
  // exponent, 20 in the last byte for the fraction .25, and 80 more for the sign, giving A0.
  const Case cases[] = {
      {"1", "81 00 00 00 00 00", "one digit"},
      {"+3", "82 00 00 00 00 40", "plus sign"},
      {"-2.5", "82 00 00 00 00 A0", "minus sets the sign bit"},
      {"-12.5", "84 00 00 00 00 C8", "n = -1"},
      {".5", "80 00 00 00 00 00", "no integer digit"},
      {"5.", "83 00 00 00 00 20", "no fraction digit"},
      {"0.1", "7D CD CC CC CC 4C", "the nearest to 0.1"},
      {"0.3", "7F 9A 99 99 99 19", "3 / 10"},
      {"123.456", "87 FE D4 78 E9 76", "n = -3"},
      {"1e5", "91 00 00 00 50 43", "decimal exponent"},
      {"1E+5", "91 00 00 00 50 43", "signed exponent"},
      {"1e00005", "91 00 00 00 50 43", "leading zeros in the exponent"},
      {"1.e5", "91 00 00 00 50 43", "point then exponent"},
      {"1e$A", "A2 00 00 F9 02 15", "hexadecimal exponent"},
      {"1e$a", "A2 00 00 F9 02 15", "lower-case hexadecimal"},
      {"1E$0000000000A", "A2 00 00 F9 02 15", "leading zeros are not significant digits"},
      {"1E-$A", "5F BE CE FE E6 5B", "negative hexadecimal"},
      {"1e-10", "5F BE CE FE E6 5B", "the same as decimal"},
      {"1E$FFFFFFFF", "7D CD CC CC CC 4C", "two's complement: -1"},
      {"1E-$FFFFFFFF", "84 00 00 00 00 20", "minus minus one: +1"},
      {".", zero, "a point alone"},
      {"-.", zero, "a point with a sign"},
      {"+.", zero, "a point with a sign"},
      {".e5", zero, "a point with an exponent"},
      {"-0", zero, "no sign bit on zero"},
      {"-0.0", zero, "no sign bit on zero"},
      {"-1e-40", zero, "underflow loses the sign as well"},
      {"0.0e39", zero, "n = 38"},
      {"1234567890123", "A9 66 82 FD B8 0F", "13th digit makes a tie, rounded up"},
      {"12345678901234567890", "C0 EC 8C A9 54 2B", "rounded accumulation"},
      {"1e22", "CA 6E 32 78 86 07", "the chained power, not the nearest"},
      {"1e-22", "37 BC 80 00 C9 71", "division by the chained power"},
      {"1e-38", "02 53 ED DC C7 59", "n = -38"},
      {run_of("0.", 37, '0', "1"), "02 53 ED DC C7 59", "n = -38 from fraction digits"},
      {"1e38", "FF B5 50 99 76 16", "the largest power"},
      {run_of("1", 38, '0'), "FF B6 50 99 76 16", "accumulated: one unit above 1e38"},
      {"1.7014118346e38", "FF FE FF FF FF 7F", "just below the largest value"},
      {"1.7014118347e38", failure, "scaled result overflows"},
      {"2e38", failure, "scaled result overflows"},
      {"3e-39", "01 FF 27 1E AB 02", "just above the smallest value"},
      {"2.9e-39", zero, "underflow"},
      {"1e-40", zero, "underflow, n below -36"},
      {"1e-63", zero, "the lowest explicit exponent"},
      {"0.00000000001e-63", zero, "n = -74"},
      {"0.000000000001e-63", failure, "n = -75"},
      {"1e39", failure, "n above 38"},
      {"0e39", failure, "n above 38 even for zero"},
      {"1e63", failure, "n above 38"},
      {"1E$3F", failure, "n above 38"},
      {"1e64", failure, "explicit exponent above 63"},
      {"1e-64", failure, "explicit exponent below -63"},
      {"1E$FFFFFFC0", failure, "-64 in two's complement"},
      {"1E$1FFFFFFFF", failure, "a ninth hexadecimal digit"},
      {nines39, failure, "the accumulated digits overflow"},
      {"E5", failure, "no digit and no point"},
      {"+", failure, "a sign alone"},
      {"-", failure, "a sign alone"},
      {"--5", failure, "two signs"},
      {"+-5", failure, "two signs"},
      {"$10", failure, "hexadecimal mantissa"},
      {"1e", failure, "the text ends after the letter"},
      {"1e+", failure, "the text ends after the sign"},
      {"1e$", failure, "the text ends after the $"},
      {"", failure, "empty"},
      {"1..5", "left 2", "a second point"},
      {"1.5.", "left 1", "a trailing point"},
      {"1,5", "left 2", "a comma"},
      {"5-", "left 1", "a misplaced sign"},
      {"1ex", "left 1", "no exponent digit: 0, stopping at x"},
      {"1e+x", "left 1", "no digit after the sign"},
      {"1e5x", "left 1", "a byte after the exponent"},
      {"1e$x", "left 1", "not a hexadecimal digit after $"},
      {"1e$Ax", "left 1", "a byte after hexadecimal digits"},
      {"1E$FFFFFFFFx", failure, "followed by a byte, hexadecimal is checked as decimal"},
      {"1e99x", failure, "the exponent limit comes before the bytes left"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.text), c.result) << '"' << c.text << "\": " << c.why;
}

// The status form: which way a text without a value failed, and the bytes after the number.
TEST(Real48Parse, StatusSaysWhichLimitFailed) {
  struct Case {
    std::string text;
    ParseStatus status;
    std::size_t unconsumed;
    const char* why;
  };
  const ParseStatus ok = ParseStatus::ok, nan = ParseStatus::not_a_number, range = ParseStatus::out_of_range;
  const std::string nines39(39, '9');
  const Case cases[] = {
      {"1.5", ok, 0, "a number"},
      {"1,5", ok, 2, "a number with bytes left"},
      {"1ex", ok, 1, "no exponent digit: 0, stopping at x"},
      {"", nan, 0, "empty"},
      {"x", nan, 1, "no digit"},
      {"E5", nan, 2, "no digit and no point"},
      {"+", nan, 1, "a sign alone"},
      {"--5", nan, 3, "two signs"},
      {"$10", nan, 3, "hexadecimal mantissa"},
      {"1e", nan, 2, "the text ends after the letter"},
      {"1e+", nan, 3, "the text ends after the sign"},
      {"1e$", nan, 3, "the text ends after the $"},
      {nines39 + "e", nan, 40, "a broken exponent comes before the digits' overflow"},
      {nines39 + "e-", nan, 41, "a broken exponent comes before the digits' overflow"},
      {"2e38", range, 0, "the scaled result overflows (fast path)"},
      {"1.7014118347e38", range, 0, "the scaled result overflows (fast path)"},
      {" 1.7014118347E+38", nan, 17, "a leading blank is no number"},
      {"1.7014118347E+38", range, 0, "the 17-column form overflows"},
      {run_of("1", 37, '0', ".5"), ok, 0, "the digits stay below the largest value"},
      {run_of("2", 38, '0'), range, 0, "the digits overflow"},
      {nines39, range, 0, "the digits overflow"},
      {nines39 + ".99x", range, 1, "the digits overflow; the fraction is stepped over"},
      {nines39 + "e-5", range, 0, "the digits overflow before the exponent scales them down"},
      {nines39 + "ex", range, 1, "the digits overflow; the exponent stops at x"},
      {"1e39", range, 0, "n above 38"},
      {"0e39", range, 0, "n above 38 even for zero"},
      {"0.000000000001e-63", range, 0, "n = -75"},
      {"1e64", range, 0, "explicit exponent above 63"},
      {"1e-64", range, 0, "explicit exponent below -63"},
      {"1.5e-2147483648", range, 0, "the most negative exponent"},
      {"1e99x", range, 1, "the exponent limit, then a byte left"},
      {"1e2147483648", range, 0, "decimal exponent digits that do not fit"},
      {run_of("1e", 30, '9', "x"), range, 1, "the whole run of exponent digits is stepped over"},
      {"1E$1FFFFFFFF", range, 0, "a ninth hexadecimal digit"},
      {"1E$1FFFFFFFFz", range, 1, "a ninth hexadecimal digit, then a byte"},
      {"1E$FFFFFFFFx", range, 1, "followed by a byte, hexadecimal is checked as decimal"},
      {"1E$FFFFFFC0", range, 0, "-64 in two's complement"},
      {run_of("0.", 5000, '0'), range, 0, "n far below -74"},
  };
  for (const Case& c : cases) {
    ParsedReal result{{{1, 2, 3, 4, 5, 6}}, 99};
    const ParseStatus status =
        parse_real(reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size(), result);
    EXPECT_EQ(static_cast<int>(status), static_cast<int>(c.status)) << '"' << c.text << "\": " << c.why;
    EXPECT_EQ(result.unconsumed, c.unconsumed) << '"' << c.text << "\": " << c.why;
    if (status != ok) {
      EXPECT_EQ(to_hex(result.value), zero) << '"' << c.text << "\": " << c.why;
    }
    // The whole text: bytes after the number make it no number, whatever came before them.
    Real48 whole{{1, 2, 3, 4, 5, 6}};
    const ParseStatus whole_status =
        parse_whole_real(reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size(), whole);
    const ParseStatus whole_expected = c.unconsumed != 0 ? nan : c.status;
    EXPECT_EQ(static_cast<int>(whole_status), static_cast<int>(whole_expected)) << '"' << c.text << '"';
    EXPECT_EQ(to_hex(whole), whole_expected == ok ? to_hex(result.value) : zero) << '"' << c.text << '"';
  }
  ParsedReal result{};
  EXPECT_EQ(parse_real(nullptr, 0, result), ParseStatus::not_a_number);
  Real48 whole{};
  EXPECT_EQ(parse_whole_real(nullptr, 0, whole), ParseStatus::not_a_number);
}

// stop is the index of the first byte not taken, counting the sign and the $: "+x" stops at 1 and
// "$0z" at 2. The rows that fail give 0 there, which is not compared.
TEST(Real48Parse, ExponentReader) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> value;
    std::size_t stop;
    const char* why;
  };
  // Another digit is taken only while v is below 2^28. The largest such v gives 10 * 268435455 + 9
  // = 2684354559 in decimal and 16 * 268435455 + 15 = 2^32 - 1 in hexadecimal, so both fit 32
  // unsigned bits; a ninth significant hexadecimal digit finds v at 2^28 or more. The lowest value
  // is written -2147483647 - 1 because 2147483648 does not fit a 32-bit int.
  const Case cases[] = {
      {"", std::nullopt, 0, "no byte"},
      {"-", std::nullopt, 0, "nothing after the sign"},
      {"$", std::nullopt, 0, "nothing after the $"},
      {"x", 0, 0, "no digit: 0, stopping there"},
      {"+x", 0, 1, "no digit after the sign"},
      {"2147483647", 2147483647, 10, "the largest decimal"},
      {"2147483648", std::nullopt, 0, "one more fails"},
      {"-2147483648", -2147483647 - 1, 11, "the most negative decimal"},
      {"-2147483649", std::nullopt, 0, "one below fails"},
      {"268435455", 268435455, 9, "2^28 - 1 takes another digit"},
      {"2684354560", std::nullopt, 0, "v reached 2^28 before the last digit"},
      {"00000000000000000000012", 12, 23, "leading zeros cost nothing"},
      {"$7FFFFFFF", 2147483647, 9, "the largest hexadecimal"},
      {"$80000000", -2147483647 - 1, 9, "two's complement"},
      {"-$80000000", -2147483647 - 1, 10, "negation wraps around"},
      {"$FFFFFFFF", -1, 9, "two's complement"},
      {"$100000000", std::nullopt, 0, "a ninth significant digit"},
      {"$7FFFFFFFz", 2147483647, 9, "followed by a byte: fits as decimal"},
      {"$80000000z", std::nullopt, 0, "followed by a byte: too large as decimal"},
      {"-$80000000z", -2147483647 - 1, 10, "followed by a byte: fits after minus"},
      {"$0z", 0, 2, "zero"},
  };
  for (const Case& c : cases) {
    const std::string t = c.text;
    const std::optional<ParsedExponent> r =
        parse_exponent(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
    // ASSERT, since the lines below dereference c.value: when only one side has a value, the test
    // must end here.
    ASSERT_EQ(r.has_value(), c.value.has_value()) << '"' << t << "\": " << c.why;
    if (!r) continue;
    EXPECT_EQ(r->value, *c.value) << '"' << t << "\": " << c.why;
    EXPECT_EQ(r->stop, c.stop) << '"' << t << "\": " << c.why;
  }
}

TEST(Real48Parse, NullTextOfLengthZeroFails) {
  EXPECT_FALSE(parse_real(nullptr, 0));
  EXPECT_FALSE(parse_exponent(nullptr, 0));
}

TEST(Real48Parse, ManyLeadingZerosAndFractionDigits) {
  // "0." with these zeros has n = -100000, and e63 raises that only to -99937, so both stay below
  // the limit of -74.
  const std::string zeros(100000, '0');
  EXPECT_EQ(outcome(zeros + "1"), "81 00 00 00 00 00");         // leading zeros cost nothing
  EXPECT_EQ(outcome("0." + zeros), failure);                    // n far below -74
  EXPECT_EQ(outcome("0." + zeros + "e63"), failure);            // still below -74
  EXPECT_EQ(outcome("0." + zeros + "x"), failure);              // the limit comes first
  EXPECT_EQ(outcome("1" + zeros), failure);                     // the digits overflow
  EXPECT_EQ(outcome("1e" + zeros + "5"), "91 00 00 00 50 43");  // a long exponent
}

// Where the 64-bit accumulator hands over to the rounded chain: 2^40 = 1099511627776.
TEST(Real48Parse, AccumulatorBoundaries) {
  // Whole numbers up to 2^40 - 1 fit the 40-bit significand exactly; from 2^40 the spacing is 2,
  // so 1099511627777 and 1099511627779 are ties between two neighbours. The two texts ending in
  // 727 and 728 are 2^127 - 1 and 2^127, above the largest value of 2^127 - 2^87, and
  // 18446744073709551616 is 2^64. In ASCII, '/' comes just before '0' and ':' just after '9', so
  // those two texts probe the digit test at both edges.
  const char* const texts[] = {
      "1099511627775",
      "1099511627776",
      "1099511627777",
      "1099511627779",
      "109951162777.5",
      "10995116277759",
      "10995116277760",
      "109951162777599999",
      "1099511627776e-30",
      "9999999999999",
      "99999999999999999999999999999999999999",
      "169999999999999999999999999999999999999",
      "170141183460469231731687303715884105727",
      "170141183460469231731687303715884105728",
      // The one-pass mantissa takes at most 19 digits (10^19 < 2^64) read eight at a time.
      "0000000000000000001",
      "00000000000000000001",
      "0.000000000000000001",
      "0.0000000000000000001",
      "1234567.8",
      "12345678.9",
      "1234567890123456789",
      "18446744073709551616",
      "1234567:",
      "1234567/",
      "12345678e1",
      "00000000.00000000",
      "99999999.99999999e-5",
  };
  for (const char* t : texts) {
    const std::optional<reference::Parsed> expected = reference::parse(t);
    const std::optional<ParsedReal> got = parse(t);
    ASSERT_EQ(got.has_value(), expected.has_value()) << t;
    if (got) {
      EXPECT_EQ(to_hex(got->value), to_hex(expected->value)) << t;
    }
  }
}

// Texts built from the grammar with occasional stray bytes, against the reference's chain.
std::string random_number_text(std::mt19937_64& random) {
  std::string t;
  // Gives 0 to n - 1, so n must not be zero. The literals indexed below have exactly n characters,
  // which keeps the terminating null out.
  auto pick = [&](std::uint64_t n) { return random() % n; };
  // The count may be 0, which makes texts with no digit before or after the point and exponents
  // without digits.
  auto digits = [&](std::uint64_t most, bool hex = false) {
    const std::uint64_t count = pick(most + 1);
    for (std::uint64_t i = 0; i < count; ++i)
      t += hex ? "0123456789ABCDEFabcdef"[pick(22)] : static_cast<char>('0' + pick(10));
  };
  if (pick(3) == 0) t += "+-"[pick(2)];
  if (pick(4) == 0) t += std::string(pick(20), '0');
  // One time in three there may be up to 40 digits, past the 39 where they can exceed the largest
  // value; otherwise up to 14, around the 13 digits of 2^40.
  digits(pick(3) == 0 ? 40 : 14);
  if (pick(2) == 0) {
    t += '.';
    digits(pick(3) == 0 ? 40 : 14);
  }
  if (pick(2) == 0) {
    t += "eE"[pick(2)];
    if (pick(2) == 0) t += "+-"[pick(2)];
    if (pick(4) == 0) {
      t += '$';
      // Nine hexadecimal digits are one more than 32 bits hold, so some exponents fail for their
      // length and others come out negative.
      digits(9, true);
    } else {
      digits(3);
    }
  }
  // About one text in ten gets an extra byte anywhere from the front to the end. A 9 or a point
  // can leave it a valid number, so the reference decides what is expected, not the generator.
  if (pick(10) == 0) t.insert(pick(t.size() + 1), 1, ".e+-$x9"[pick(7)]);
  return t;
}

TEST(Real48Parse, MatchesTheReferenceChain) {
  // The sequence of mt19937_64 is fixed by the standard for a given seed, so the same numbers are
  // drawn on each run.
  std::mt19937_64 random(23);
  for (int i = 0; i < 300000; ++i) {
    const std::string t = random_number_text(random);
    const std::optional<reference::Parsed> expected = reference::parse(t);
    const std::optional<ParsedReal> got = parse(t);
    ASSERT_EQ(got.has_value(), expected.has_value()) << '"' << t << '"';
    // The status form gives the same conversion; a failed text is out of range as a whole
    // exactly when it has the syntax (what a caller tells its user).
    ParsedReal status_result{};
    const ParseStatus status =
        parse_real(reinterpret_cast<const std::uint8_t*>(t.data()), t.size(), status_result);
    ASSERT_EQ(status == ParseStatus::ok, got.has_value()) << '"' << t << '"';
    if (!got) {
      // "1e99" is out of range with 0 left and has the syntax; "1e99x" is out of range too but
      // leaves 1, and "1e" is not a number, so neither of these two has the syntax.
      ASSERT_EQ(status == ParseStatus::out_of_range && status_result.unconsumed == 0,
                reference::matches_number_syntax(t))
          << '"' << t << '"';
      continue;
    }
    ASSERT_EQ(to_hex(status_result.value), to_hex(got->value)) << '"' << t << '"';
    ASSERT_EQ(status_result.unconsumed, got->unconsumed) << '"' << t << '"';
    ASSERT_EQ(to_hex(got->value), to_hex(expected->value)) << '"' << t << '"';
    ASSERT_EQ(got->unconsumed, expected->unconsumed) << '"' << t << '"';
    // A number is whole exactly when the syntax says so.
    ASSERT_EQ(got->unconsumed == 0, reference::matches_number_syntax(t)) << '"' << t << '"';
  }
}

// The fast paths (the 17-column form; short numbers with a one- or two-digit exponent)
// cover digits below 2^40 and -74 <= n <= 38: every n there and just past both ends, with
// mantissas at the digit-count and 2^40 edges, in both shapes and with both signs, against
// the model.
TEST(Real48Parse, FastPathsOverTheirWholeRange) {
  std::mt19937_64 random(36);
  const char* const mantissas[] = {
      "0",
      "1",
      "5",
      "9",
      "0.0",
      "1.0000000000",
      "9.9999999999",
      "1099511627775",
      "1099511627776",
      "109951162777.5",
      ".1099511627775",
      "1234567890123456789",
      "12345678901234567890",
      "99999999",
      "12345678.12345678",
      "00000000000000001",
      ".",
      "5.",
      "0000000000.0000000001",
      "0.00000000001",
      "0.000000000001",
      "3.00000000000",
      "1.70141183460",
  };
  auto check = [](const std::string& t) {
    const std::optional<reference::Parsed> expected = reference::parse(t);
    const std::optional<ParsedReal> got = parse(t);
    ASSERT_EQ(got.has_value(), expected.has_value()) << t;
    if (!got) return;
    ASSERT_EQ(to_hex(got->value), to_hex(expected->value)) << t;
    ASSERT_EQ(got->unconsumed, expected->unconsumed) << t;
  };
  for (int exponent = -99; exponent <= 99; ++exponent) {
    const std::string magnitude = std::to_string(exponent < 0 ? -exponent : exponent);
    const std::string two_digits = magnitude.size() == 1 ? "0" + magnitude : magnitude;
    for (const char* sign : {"", "-", "+"}) {
      for (const char* m : mantissas) {
        check(std::string(sign) + m + "e" + (exponent < 0 ? "-" : "") + magnitude);
        check(std::string(sign) + m + "E" + (exponent < 0 ? "-" : "+") + two_digits);
      }
      for (int i = 0; i < 20; ++i) {
        // The 17-column form: "d.ddddddddddE+dd", any first digit (0 included).
        std::string t = std::string(sign) + static_cast<char>('0' + random() % 10) + ".";
        for (int d = 0; d < 10; ++d) t += static_cast<char>('0' + random() % 10);
        check(t + "E" + (exponent < 0 ? "-" : "+") + two_digits);
        check(t + "e" + (exponent < 0 ? "-" : "+") + two_digits);
        // Short typed numbers, 1 to 12 digits with the point anywhere.
        std::string typed = sign;
        const int digits = 1 + static_cast<int>(random() % 12);
        const int point = static_cast<int>(random() % static_cast<unsigned>(digits + 1));
        for (int d = 0; d < digits; ++d) {
          if (d == point) typed += '.';
          typed += static_cast<char>('0' + random() % 10);
        }
        check(typed + "e" + std::to_string(exponent));
        check(typed);
      }
    }
  }
  // Shapes near the fast ones that only the chain takes.
  for (const char* t : {"1.2345678901E+0", "1.2345678901E+123", "1.2345678901E$10", "1.234567890xE+01",
                        "1.2345678901E+0x", "1.2345678901F+01", "1x2345678901E+01", "1e", "1e+", "1e-5x",
                        "1e+$5", "1e100", "-", "+", "1.5.", "1..5", "e5", "-e5", ".e5"})
    check(t);
  // The 17-column form with each byte in turn replaced by every byte value: whatever the
  // recogniser checks byte by byte or a word at a time, a near miss goes where the model says.
  for (const std::string base : {"1.2345678901E+05", "-9.8765432109e-38", "+0.0000000000E+00"}) {
    for (std::size_t at = 0; at < base.size(); ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string t = base;
        t[at] = static_cast<char>(byte);
        check(t);
      }
    }
  }
}

// Texts just below a power of two whose rounding carries out of the significand: the
// result is the power itself, 1.0 in the next binade (significand 2^39), as the model says.
// The sweeps above never reach this carry in the fast paths.
TEST(Real48Parse, FastPathRoundingCarriesIntoTheNextBinade) {
  for (const char* digits : {"900719925474e4", "720575940379e5", "755578637259e11", "990352031428e16",
                             "1014120480182e19", "531691198314e25"}) {
    for (const char* sign : {"", "-"}) {
      const std::string t = std::string(sign) + digits;
      const std::optional<reference::Parsed> expected = reference::parse(t);
      const std::optional<ParsedReal> got = parse(t);
      ASSERT_TRUE(expected && got) << t;
      EXPECT_EQ(to_hex(got->value), to_hex(expected->value)) << t;
      EXPECT_EQ(got->unconsumed, 0u) << t;
      EXPECT_EQ(unpack_real(expected->value).significand, std::uint64_t{1} << 39) << t;
      ParsedReal status_result{};
      ASSERT_EQ(parse_real(reinterpret_cast<const std::uint8_t*>(t.data()), t.size(), status_result),
                ParseStatus::ok)
          << t;
      EXPECT_EQ(to_hex(status_result.value), to_hex(expected->value)) << t;
    }
  }
}

// Digits below 2^40 and |n| <= 17 give the nearest Real48 to the decimal value.
TEST(Real48Parse, ShortNumbersGiveTheNearestValue) {
  // __extension__ keeps GCC's pedantic warnings quiet about __int128. The width is needed: 10^12 *
  // 10^17 = 10^29 takes 97 bits.
  __extension__ typedef unsigned __int128 u128;
  std::mt19937_64 random(5);
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t digits = random() % 1000000000000ull + 1;  // below 2^40
    const int n = static_cast<int>(random() % 35) - 17;
    const std::string t = std::to_string(digits) + "e" + std::to_string(n);
    // With digits from 1 to 10^12 and n from -17 to 17 the value lies between 1e-17 and 1e29, well
    // inside the range, so the result is dereferenced without a test.
    const UnpackedReal got = unpack_real(parse(t)->value);
    // value = P / Q * 2^t2 with P, Q integers; got = m * 2^(e - 168). Nearest, ties
    // away from zero: |m * Q * 2^g - P| <= Q * 2^g / 2 with g = e - 168 - t2, a tie
    // only with got above. Both sides stay near m * 5^17 < 2^80.
    const int a = n < 0 ? -n : n;
    u128 power = 1;
    // For negative n only 5^a is built: 10^a = 5^a * 2^a, and the factor 2^a goes into g instead.
    for (int k = 0; k < a; ++k) power *= (n < 0 ? 5 : 10);
    const u128 p = n < 0 ? u128{digits} : u128{digits} * power;
    const u128 q = n < 0 ? power : 1;
    // For 1e-1 the result has exponent 125 and significand 879609302221, so g = 125 - 168 + 1 =
    // -42. Then approx = 2 * 879609302221 * 5 = 8796093022210, exact = 2 * 2^42 = 8796093022208
    // and unit = 5: the difference of 2 is below 5, so this is the nearest value.
    const int g = got.exponent - 168 + (n < 0 ? a : 0);
    // Both sides are doubled, so half a unit of the last place becomes the whole number unit.
    u128 approx = 2 * u128{got.significand} * q, exact = 2 * p, unit = q;
    // A shift count must not be negative, so the power of two goes to whichever side makes it a
    // multiplication and nothing is rounded off.
    if (g >= 0) {
      approx <<= g;
      unit <<= g;
    } else {
      exact <<= -g;
    }
    // u128 is unsigned, so the smaller is taken from the larger to keep the difference from
    // wrapping.
    const u128 diff = approx > exact ? approx - exact : exact - approx;
    ASSERT_TRUE(diff < unit || (diff == unit && approx > exact)) << t;
  }
}

}  // namespace
}  // namespace real48
