// SPDX-License-Identifier: MIT
// The two decimal conversions against the standard library's double conversions and a
// table-driven double formatter, on the same 100,000 random Real48 values:
//  - format_real in the 17-column form (as RealText and into the caller's storage) against
//    std::to_chars in scientific form with 10 digits after the point, and against
//    format_double_peer below: one 64 x 64 -> 128-bit product by a cached power of ten,
//    eleven digits, the same 17-column layout;
//  - format_real in the other forms: fixed with 0 to 11 decimals, scientific with 2 to 10
//    digits;
//  - parse_real against std::from_chars on the texts of the 17-column form (without the
//    leading blank), and on short typed decimals: 1 to 8 digits, an optional point, an
//    optional small exponent.
//  - the C interface's packed arrays of records to doubles and back, against a peer loop
//    with the same rounding written inline and one 8-byte store per record.
// bench/conversion-ratios runs this pinned, with both compilers, and prints the medians'
// ratios and the instructions a value of each under callgrind.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "real48/real48.h"
#include "real48/real48_c.h"

namespace {

constexpr std::size_t value_count = 100000;

// ---------------------------------------------------------------------------------------
// The peer: a double to eleven significant digits in the 17-column layout, the way a
// fast general formatter does it when the digit count is fixed. v = m * 2^e2 with a 53-bit
// m; the decimal exponent k is estimated from e2; one product of m (left-aligned) with the
// cached 64-bit significand of 10^(11 - k) gives the first 12 or 13 digits, which are
// rounded half up to 11. Not correctly rounded near ties (the cached power is cut), which
// a speed peer does not need: the start-up check below holds it to std::to_chars.
// ---------------------------------------------------------------------------------------

__extension__ typedef unsigned __int128 uint128;

constexpr int lowest_power = -40;  // 10^(11 - k) for k from -50 to 51
constexpr int highest_power = 61;

struct CachedPower {
  std::uint64_t significand;  // 2^63 <= significand < 2^64
  int binary_exponent;        // 10^j is about significand * 2^binary_exponent
};

struct CachedPowers {
  CachedPower of[highest_power - lowest_power + 1];
  CachedPowers() {
    // long double carries a 64-bit significand: each power within an ulp or two.
    for (int j = lowest_power; j <= highest_power; ++j) {
      int exponent = 0;
      const long double fraction = std::frexp(std::pow(10.0L, j), &exponent);  // [0.5, 1)
      of[j - lowest_power] = {static_cast<std::uint64_t>(std::ldexp(fraction, 64)), exponent - 64};
    }
  }
};
const CachedPowers cached_powers;

constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the 17-column text of v (a normal double) to out: " d.ddddddddddE+dd".
void format_double_peer(double v, char* out) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, 8);
  const bool negative = bits >> 63;
  const int e2 = static_cast<int>((bits >> 52) & 0x7FF) - 1075;
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | std::uint64_t{1} << 52;
  // floor(log10(2^(e2 + 52))): 78913 / 2^18 stands for log10(2).
  int k = ((e2 + 52) * 78913) >> 18;
  const CachedPower& p = cached_powers.of[11 - k - lowest_power];
  // v * 10^(11 - k) = (m * 2^11) * p.significand * 2^(e2 - 11 + p.binary_exponent), in [10^11, 2 * 10^13)
  const uint128 product = static_cast<uint128>(m << 11) * p.significand;
  const int shift = -(e2 - 11 + p.binary_exponent);
  std::uint64_t digits = static_cast<std::uint64_t>(product >> shift);
  if (digits >= 1000000000000ull) {
    digits = (digits + 50) / 100;
    k += 1;
  } else {
    digits = (digits + 5) / 10;
  }
  if (digits >= 100000000000ull) {
    digits /= 10;
    k += 1;
  }
  out[0] = negative ? '-' : ' ';
  out[13] = 'E';
  out[14] = k < 0 ? '-' : '+';
  const int e10 = k < 0 ? -k : k;
  std::memcpy(out + 15, digit_pairs + 2 * e10, 2);
  // Ten digits in five pairs from the end, then the first one.
  for (int at = 11; at >= 3; at -= 2) {
    std::memcpy(out + at, digit_pairs + 2 * (digits % 100), 2);
    digits /= 100;
  }
  out[1] = static_cast<char>('0' + digits);
  out[2] = '.';
}

// ---------------------------------------------------------------------------------------
// Inputs
// ---------------------------------------------------------------------------------------

struct Data {
  std::vector<real48::Real48> reals;
  std::vector<double> doubles;     // the same values, exactly: 40 bits fit a double
  std::vector<std::string> texts;  // the 17-column texts without the leading blank
  std::vector<std::string> typed;  // short typed decimals
};

std::string short_decimal(std::mt19937_64& random) {
  std::string t;
  if (random() % 4 == 0) t += '-';
  const int digits = 1 + static_cast<int>(random() % 8);
  const int point = static_cast<int>(random() % (2 * digits + 2)) - digits;  // none half the time
  for (int i = 0; i < digits; ++i) {
    if (i == point) t += '.';
    t += static_cast<char>('0' + random() % 10);
  }
  if (point == digits) t += '.';
  if (random() % 3 == 0) {
    t += 'e';
    const int exponent = static_cast<int>(random() % 25) - 12;
    t += std::to_string(exponent);
  }
  return t;
}

const Data& data() {
  static const Data d = [] {
    Data d;
    std::mt19937_64 random(2024);
    while (d.reals.size() < value_count) {
      real48::Real48 x{};
      const std::uint64_t r = random();
      for (int i = 0; i < 6; ++i) x.bytes[i] = static_cast<std::uint8_t>(r >> (8 * i));
      if (real48::real_is_zero(x)) continue;
      const real48::UnpackedReal u = real48::unpack_real(x);
      const double magnitude =
          std::ldexp(static_cast<double>(u.significand), static_cast<int>(u.exponent) - 168);
      d.reals.push_back(x);
      d.doubles.push_back(u.negative ? -magnitude : magnitude);
      const real48::RealText t = real48::format_real(x, real48::real_form(17, -1));
      const std::size_t skip = t.chars[0] == ' ' ? 1 : 0;
      d.texts.emplace_back(t.chars + skip, t.length - skip);
      d.typed.push_back(short_decimal(random));
    }
    // The peer does the whole job: its texts are std::to_chars's but for a few ties.
    std::size_t differ = 0;
    for (double v : d.doubles) {
      char ours[17], theirs[32];
      format_double_peer(v, ours);
      const auto r = std::to_chars(theirs + 1, theirs + sizeof theirs, v, std::chars_format::scientific, 10);
      theirs[0] = ' ';
      if (theirs[1] == '-') std::memmove(theirs, theirs + 1, static_cast<std::size_t>(r.ptr - theirs));
      theirs[13] = 'E';  // std::to_chars writes a small "e"
      if (std::memcmp(ours, theirs, 17) != 0) ++differ;
    }
    if (differ > value_count / 1000) {
      std::fprintf(stderr, "the double peer differs from std::to_chars on %zu values\n", differ);
      std::abort();
    }
    for (const std::string& t : d.typed) {
      const auto r = real48::parse_real(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
      if (!r || r->unconsumed != 0) {
        std::fprintf(stderr, "not a number: %s\n", t.c_str());
        std::abort();
      }
    }
    return d;
  }();
  return d;
}

// ---------------------------------------------------------------------------------------
// Formatting
// ---------------------------------------------------------------------------------------

void count_items(benchmark::State& state, std::size_t per_iteration) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * per_iteration));
}

void FormatReal48(benchmark::State& state) {
  const Data& d = data();
  const std::int16_t form = real48::real_form(17, -1);
  for (auto _ : state) {
    for (const real48::Real48& x : d.reals) {
      real48::RealText t = real48::format_real(x, form);
      benchmark::DoNotOptimize(t);
    }
  }
  count_items(state, d.reals.size());
}

void FormatReal48Into(benchmark::State& state) {
  const Data& d = data();
  const std::int16_t form = real48::real_form(17, -1);
  char buffer[real48::real_text_room];
  for (auto _ : state) {
    for (const real48::Real48& x : d.reals) {
      char* end = real48::format_real(x, form, buffer, buffer + sizeof buffer);
      benchmark::DoNotOptimize(end);
      benchmark::ClobberMemory();
    }
  }
  count_items(state, d.reals.size());
}

void FormatDoubleToChars(benchmark::State& state) {
  const Data& d = data();
  char buffer[64];
  for (auto _ : state) {
    for (double v : d.doubles) {
      auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific, 10);
      benchmark::DoNotOptimize(r);
      benchmark::ClobberMemory();
    }
  }
  count_items(state, d.doubles.size());
}

void FormatDoublePeer(benchmark::State& state) {
  const Data& d = data();
  char buffer[64];
  for (auto _ : state) {
    for (double v : d.doubles) {
      format_double_peer(v, buffer);
      benchmark::DoNotOptimize(buffer);
      benchmark::ClobberMemory();
    }
  }
  count_items(state, d.doubles.size());
}

// Fixed with `decimals` digits (argument 0 to 11) or scientific with N digits (argument -N).
void FormatReal48Form(benchmark::State& state) {
  const Data& d = data();
  const auto form = static_cast<std::int16_t>(state.range(0));
  char buffer[real48::real_text_room];
  for (auto _ : state) {
    for (const real48::Real48& x : d.reals) {
      char* end = real48::format_real(x, form, buffer, buffer + sizeof buffer);
      benchmark::DoNotOptimize(end);
      benchmark::ClobberMemory();
    }
  }
  count_items(state, d.reals.size());
}

// ---------------------------------------------------------------------------------------
// Parsing
// ---------------------------------------------------------------------------------------

const std::vector<std::string>& inputs(benchmark::State& state) {
  return state.range(0) == 0 ? data().texts : data().typed;
}

void ParseReal48(benchmark::State& state) {
  const std::vector<std::string>& texts = inputs(state);
  for (auto _ : state) {
    for (const std::string& t : texts) {
      auto r = real48::parse_real(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
      benchmark::DoNotOptimize(r);
    }
  }
  count_items(state, texts.size());
}

void ParseDoubleFromChars(benchmark::State& state) {
  const std::vector<std::string>& texts = inputs(state);
  for (auto _ : state) {
    for (const std::string& t : texts) {
      double v;
      auto r = std::from_chars(t.data(), t.data() + t.size(), v);
      benchmark::DoNotOptimize(r);
      benchmark::DoNotOptimize(v);
    }
  }
  count_items(state, texts.size());
}

// ---------------------------------------------------------------------------------------
// Arrays
// ---------------------------------------------------------------------------------------

// The peer of real48_array_from_double for a packed array: the rounding to 40 bits, half
// away from zero, inline, and one 8-byte store per record into storage with two bytes to
// spare. Stops at the first value without a Real48, as the C interface does.
std::size_t peer_from_double(const double* values, std::size_t count, unsigned char* out) {
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t bits;
    std::memcpy(&bits, &values[i], 8);
    const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | std::uint64_t{1} << 52;
    const std::uint64_t rounded = (m + (1 << 12)) >> 13;
    const int e = static_cast<int>((bits >> 52) & 0x7FF) - 894 + static_cast<int>(rounded >> 40);
    std::uint64_t record = 0;
    if (e > 255) return i;
    if (e >= 1)
      record = static_cast<std::uint64_t>(e) | (rounded & ((std::uint64_t{1} << 39) - 1)) << 8 |
               (bits >> 63) << 47;
    std::memcpy(out + 6 * i, &record, 8);
  }
  return count;
}

struct Arrays {
  std::vector<unsigned char> records;  // the reals packed, and two bytes to spare
  std::vector<double> doubles;
};

const Arrays& arrays() {
  static const Arrays a = [] {
    const Data& d = data();
    Arrays a;
    a.records.resize(6 * d.reals.size() + 2);
    for (std::size_t i = 0; i < d.reals.size(); ++i) std::memcpy(&a.records[6 * i], d.reals[i].bytes, 6);
    a.doubles = d.doubles;
    std::vector<unsigned char> ours(a.records.size()), peer(a.records.size());
    if (real48_array_from_double(a.doubles.data(), a.doubles.size(), ours.data(), 6) != a.doubles.size() ||
        peer_from_double(a.doubles.data(), a.doubles.size(), peer.data()) != a.doubles.size() ||
        std::memcmp(ours.data(), a.records.data(), 6 * d.reals.size()) != 0 ||
        std::memcmp(peer.data(), a.records.data(), 6 * d.reals.size()) != 0) {
      std::fprintf(stderr, "the arrays from double differ\n");
      std::abort();
    }
    return a;
  }();
  return a;
}

void ArrayToDouble(benchmark::State& state) {
  const Arrays& a = arrays();
  std::vector<double> out(a.doubles.size());
  for (auto _ : state) {
    real48_array_to_double(a.records.data(), out.size(), 6, out.data());
    benchmark::ClobberMemory();
  }
  count_items(state, out.size());
}

void ArrayFromDouble(benchmark::State& state) {
  const Arrays& a = arrays();
  std::vector<unsigned char> out(a.records.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(real48_array_from_double(a.doubles.data(), a.doubles.size(), out.data(), 6));
    benchmark::ClobberMemory();
  }
  count_items(state, a.doubles.size());
}

void ArrayFromDoublePeer(benchmark::State& state) {
  const Arrays& a = arrays();
  std::vector<unsigned char> out(a.records.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(peer_from_double(a.doubles.data(), a.doubles.size(), out.data()));
    benchmark::ClobberMemory();
  }
  count_items(state, a.doubles.size());
}

// Builds the inputs, so that a run of one benchmark under callgrind can leave that out: it
// runs first when named in the filter with the one to count.
void Inputs(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(&arrays());
}

BENCHMARK(Inputs)->Iterations(1);
BENCHMARK(FormatReal48);
BENCHMARK(FormatReal48Into);
BENCHMARK(FormatDoubleToChars);
BENCHMARK(FormatDoublePeer);
BENCHMARK(FormatReal48Form)->DenseRange(0, 11)->DenseRange(-10, -2);
// Argument 0: the 17-column texts; 1: short typed decimals.
BENCHMARK(ParseReal48)->Arg(0)->Arg(1);
BENCHMARK(ParseDoubleFromChars)->Arg(0)->Arg(1);
BENCHMARK(ArrayToDouble);
BENCHMARK(ArrayFromDouble);
BENCHMARK(ArrayFromDoublePeer);

}  // namespace

BENCHMARK_MAIN();
