// SPDX-License-Identifier: MIT
// The conversions against their previous code, bit for bit, over ten million random
// patterns (in shards, so that they run side by side): real48_digits; format_real in every
// form against the previous code, and in one form a pattern into the caller's storage
// (with room to spare, with exactly the room, and with too little); parse_real on the texts of the 17-column and the fixed forms,
// on short typed decimals (the shapes of the fast paths and their edges: many digits,
// leading zeros, exponents past the limits) and on random strings of number characters.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "previous_conversions.h"
#include "support.h"

namespace real48 {
namespace {

constexpr int shard_count = 40;
constexpr int patterns_per_shard = 250000;  // 40 * 250,000 = ten million

std::string outcome(const std::optional<ParsedReal>& r) {
  if (!r) return "failure";
  return to_hex(r->value) + " left " + std::to_string(r->unconsumed);
}

void expect_same_parse(const std::string& text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto now = parse_real(bytes, text.size());
  const auto before = previous::parse_real(bytes, text.size());
  ASSERT_EQ(outcome(now), outcome(before)) << '"' << text << '"';
}

// 1 to 12 digits (leading zeros now and then), an optional point anywhere, an optional
// exponent of one or two digits, sometimes with its sign, sometimes beyond the limits.
std::string typed_decimal(std::mt19937_64& random) {
  std::string t;
  const unsigned sign = random() % 4;
  if (sign == 0) t += '-';
  if (sign == 1) t += '+';
  const int digits = 1 + static_cast<int>(random() % 12);
  const int point = static_cast<int>(random() % (2 * digits + 2)) - digits;
  const bool zeros = random() % 4 == 0;
  for (int i = 0; i < digits; ++i) {
    if (i == point) t += '.';
    t += zeros && i < digits / 2 ? '0' : static_cast<char>('0' + random() % 10);
  }
  if (point == digits) t += '.';
  if (random() % 2 == 0) {
    t += random() % 2 ? 'e' : 'E';
    const unsigned exponent_sign = random() % 3;
    if (exponent_sign == 1) t += '-';
    if (exponent_sign == 2) t += '+';
    t += std::to_string(random() % (random() % 2 ? 100 : 40));
  }
  return t;
}

std::string number_characters(std::mt19937_64& random) {
  static const char alphabet[] = "0123456789012345.eE+-$aF9";
  std::string t(1 + random() % 18, ' ');
  for (char& c : t) c = alphabet[random() % (sizeof alphabet - 1)];
  return t;
}

class ConversionSweep : public testing::TestWithParam<int> {};

TEST_P(ConversionSweep, NewCodeGivesThePreviousBytes) {
  std::mt19937_64 random(static_cast<std::uint64_t>(GetParam()) * 7919 + 1);
  for (int i = 0; i < patterns_per_shard; ++i) {
    Real48 x{};
    const std::uint64_t r = random();
    for (int b = 0; b < 6; ++b) x.bytes[b] = static_cast<std::uint8_t>(r >> (8 * b));

    const RealDigits digits = real48_digits(x), digits_before = previous::real48_digits(x);
    ASSERT_EQ(std::string(digits.digits, 12), std::string(digits_before.digits, 12)) << to_hex(x);
    ASSERT_EQ(digits.exponent, digits_before.exponent) << to_hex(x);

    for (int form = -12; form <= 12; ++form) {
      const auto f = static_cast<std::int16_t>(form);
      const RealText now = format_real(x, f);
      ASSERT_EQ(text_of(now), text_of(previous::format_real(x, f))) << to_hex(x) << " form " << form;
      ASSERT_EQ(now.chars[now.length], 0) << to_hex(x) << " form " << form << ": the byte after the text";
    }

    // Into the caller's storage: with room to spare, the same text in place; with less
    // room, the text copied when it fits, and nothing written when it does not.
    const std::int16_t form = static_cast<std::int16_t>(static_cast<int>(random() % 23) - 11);
    const std::string text = text_of(format_real(x, form));
    char room[real_text_room];
    const char* end = format_real(x, form, room, room + sizeof room);
    ASSERT_EQ(std::string(static_cast<const char*>(room), end), text) << to_hex(x) << " form " << form;

    // The 17-column form into storage has a path of its own: every pattern, against the
    // previous code's text.
    const char* const seventeen_end = format_real(x, -11, room, room + sizeof room);
    ASSERT_EQ(std::string(static_cast<const char*>(room), seventeen_end),
              text_of(previous::format_real(x, -11)))
        << to_hex(x);

    char exact[real_text_room];
    std::memset(exact, '#', sizeof exact);
    ASSERT_EQ(format_real(x, form, exact, exact + text.size()), exact + text.size());
    ASSERT_EQ(std::string(exact, text.size()), text);
    ASSERT_EQ(exact[text.size()], '#');
    std::memset(exact, '#', sizeof exact);
    ASSERT_EQ(format_real(x, form, exact, exact + text.size() - 1), nullptr);
    ASSERT_EQ(std::string(exact, sizeof exact), std::string(sizeof exact, '#'));

    const std::string seventeen = text_of(format_real(x, -11));
    expect_same_parse(seventeen.substr(seventeen[0] == ' ' ? 1 : 0));
    expect_same_parse(text_of(format_real(x, static_cast<std::int16_t>(random() % 12))));
    expect_same_parse(typed_decimal(random));
    expect_same_parse(number_characters(random));
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(TenMillionPatterns, ConversionSweep, testing::Range(0, shard_count));

}  // namespace
}  // namespace real48
