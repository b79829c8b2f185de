// SPDX-License-Identifier: MIT
// float32 and float64 to text by the 128-bit conversion, against the C++ library's own printer
// (std::to_chars of the float and the double): random bit patterns of every class (normal,
// subnormal, both ends of the range, the binades' lower ends where the gap below is half,
// integers from 2^53 and 2^24 up where the fixed form keeps the integer's own digits, powers
// of two and ten, values of few digits). Each pattern through put_float32 / put_float64 whole
// and through the fast conversion alone, which may hand a pattern over (nullptr) but never
// write another text; the hand-overs are counted and shown, not held to a number.
// RECORDS_FLOAT_SWEEP=N in the environment runs N patterns of each width instead of the
// default (a larger run by hand; bench/float_text_sweep.cpp tries every float32).
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "records/float_text.h"

namespace {

constexpr std::size_t default_sweep = 2000000;  // a few seconds even under the sanitizers

std::size_t sweep_size() {
  const char* n = std::getenv("RECORDS_FLOAT_SWEEP");
  return n != nullptr ? static_cast<std::size_t>(std::strtoull(n, nullptr, 10)) : default_sweep;
}

template <typename Float>
std::string library_text(Float v) {
  char out[64];
  return std::string(out, std::to_chars(out, out + sizeof out, v).ptr);
}

template <typename Float>
std::string put_text(char* (*put)(char*, Float), Float v) {
  char out[records::float_text_room];
  char* end = put(out, v);
  return end == nullptr ? std::string("(none)") : std::string(out, static_cast<std::size_t>(end - out));
}

// An IEEE width: its fraction and exponent bits, its largest biased exponent of a number, and
// the biased exponent of 2^(fraction bits): integers from there on.
template <typename Float>
struct Width;
template <>
struct Width<float> {
  using Bits = std::uint32_t;
  static constexpr int fraction_bits = 23, exponent_bits = 8, bias = 127;
  static constexpr auto put = records::put_float32;
  static constexpr auto fast = records::fast_put_float32;
};
template <>
struct Width<double> {
  using Bits = std::uint64_t;
  static constexpr int fraction_bits = 52, exponent_bits = 11, bias = 1023;
  static constexpr auto put = records::put_float64;
  static constexpr auto fast = records::fast_put_float64;
};

// A decimal of few digits (d * 10^e) as the nearest Float: the values users write.
template <typename Float>
Float short_decimal(std::mt19937_64& random, int largest_exponent) {
  char text[48];
  const auto digits = random() % (random() % 2 ? 1000 : 10000000);
  const long exponent = static_cast<long>(random() % static_cast<unsigned>(2 * largest_exponent)) - largest_exponent;
  const int n = std::snprintf(text, sizeof text, "%llue%ld", static_cast<unsigned long long>(digits),
                              random() % 3 == 0 ? exponent : exponent % 8);
  Float v{};
  std::from_chars(text, text + n, v);
  return v;
}

template <typename Float>
Float random_number(std::mt19937_64& random) {
  using W = Width<Float>;
  using Bits = typename W::Bits;
  constexpr int top_exponent = (1 << W::exponent_bits) - 2;  // of the largest numbers
  constexpr Bits fraction_mask = (Bits{1} << W::fraction_bits) - 1;
  Bits fraction = static_cast<Bits>(random()) & fraction_mask;
  int exponent;
  switch (random() % 9) {
    case 0:
      exponent = 0;  // subnormal, of any size
      fraction >>= random() % W::fraction_bits;
      break;
    case 1:
      exponent = 1 + static_cast<int>(random() % 40);
      break;
    case 2:
      exponent = top_exponent - static_cast<int>(random() % 40);
      break;
    case 3:  // integers from 2^(fraction bits) to 2^(fraction bits + 18)
      exponent = W::bias + W::fraction_bits + static_cast<int>(random() % 19);
      break;
    case 4:
      exponent = W::bias + static_cast<int>(random() % 120) - 60;
      break;
    case 5:
      return short_decimal<Float>(random, sizeof(Float) == 4 ? 38 : 300);
    case 6: {  // a power of ten
      char text[16];
      const int n = std::snprintf(text, sizeof text, "1e%d", static_cast<int>(random() % (sizeof(Float) == 4 ? 84 : 630)) -
                                                            (sizeof(Float) == 4 ? 45 : 323));
      Float v{};
      std::from_chars(text, text + n, v);
      return v;
    }
    default:
      exponent = static_cast<int>(random() % (top_exponent + 1));
      break;
  }
  switch (random() % 5) {
    case 0:
      fraction = 0;  // a power of two: above the lowest binade the gap below is half
      break;
    case 1:
      fraction = fraction_mask;  // the binade's top
      break;
    case 2:
      fraction &= ~Bits{0} << (random() % W::fraction_bits);  // few significant bits
      break;
    default:
      break;
  }
  const Bits bits = static_cast<Bits>(random() & 1) << (8 * sizeof(Bits) - 1) |
                    static_cast<Bits>(exponent) << W::fraction_bits | fraction;
  Float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

template <typename Float>
void sweep(std::uint64_t seed, const char* name) {
  using W = Width<Float>;
  std::mt19937_64 random(seed);
  const std::size_t count = sweep_size();
  std::size_t handed_over = 0;
  int failures = 0;
  for (std::size_t i = 0; i < count && failures < 10; ++i) {
    const Float v = random_number<Float>(random);
    const std::string expected = library_text(v), whole = put_text<Float>(W::put, v),
                      fast = put_text<Float>(W::fast, v);
    handed_over += fast == "(none)" ? 1 : 0;
    if (whole != expected || (fast != "(none)" && fast != expected)) {
      ++failures;
      typename W::Bits bits;
      std::memcpy(&bits, &v, sizeof bits);
      ADD_FAILURE() << name << " " << std::hex << static_cast<unsigned long long>(bits) << ": library " << expected
                    << ", put " << whole << ", fast " << fast;
    }
  }
  std::printf("%s: %zu of %zu patterns handed over to std::to_chars\n", name, handed_over, count);
}

TEST(FloatText, Float64AsTheLibraryWritesIt) { sweep<double>(64, "float64"); }

TEST(FloatText, Float32AsTheLibraryWritesIt) { sweep<float>(32, "float32"); }

// The ends and the edges by name: zeros, the smallest and largest numbers, the binade
// boundaries around 1, the integers where the shortest text stops being the integer's digits.
TEST(FloatText, EdgesAsTheLibraryWritesThem) {
  const double doubles[] = {0.0, -0.0, 5e-324, -5e-324, 2.2250738585072009e-308, 2.2250738585072014e-308,
                            1.7976931348623157e308, 1.0, 0.9999999999999999, 1.0000000000000002, 0.1, 0.3,
                            9007199254740992.0, 9007199254740993.0 * 2, 1e15, 1e16, 1e17, 1e21, 1e22, 1e23,
                            123456789012345680000.0, 0.001, 0.0001, 1e-5, 1e-7, 12.5, -2.0, 4.0, 1180591620717411303424.0,
                            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (double v : doubles) EXPECT_EQ(put_text<double>(records::put_float64, v), library_text(v)) << v;
  const float floats[] = {0.0f, -0.0f, 1e-45f, 1.17549435e-38f, 3.40282347e38f, 1.0f, 0.99999994f, 16777216.0f,
                          33554432.0f, 17179869184.0f, 1e10f, 0.1f, 0.001f, 1e-5f, 12.5f,
                          std::numeric_limits<float>::infinity()};
  for (float v : floats) EXPECT_EQ(put_text<float>(records::put_float32, v), library_text(v)) << v;
}

}  // namespace
