// SPDX-License-Identifier: MIT
// float80 text both ways, per call: the library's 128-bit conversions (put_float80,
// parse_float80) against the C library's and the C++ library's own (std::to_chars of the
// x87 long double, strtold_l) and against the exact integer code that covers what the fast
// path cannot prove. Two sets of values: random significands over the exponents of
// bench/layout_dump_peer.py's records (about 1e-134 to 1e106, mostly 20-digit texts), and
// short decimals as users type them (prices, counts). The "fallback" counter is the share of
// values the fast path hands to the exact code.
#include <benchmark/benchmark.h>

#include <cfloat>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <random>
#include <string>
#include <vector>

#include "records/float_text.h"
#include "tests/support/x87_bits.h"

namespace {

using records::Extended;

// A power of two, so the i++ % value_count in the timed loops reduces to a bit mask and adds next
// to nothing to the call being timed.
constexpr std::size_t value_count = 4096;

using test_support::as_long_double;
using test_support::from_long_double;

// Built once, on the first call, and handed out by reference afterwards. The fixed seed gives the
// same values on every run, so timings can be compared between runs.
const std::vector<Extended>& random_values() {
  static const std::vector<Extended> values = [] {
    std::mt19937_64 random(69);
    std::vector<Extended> v(value_count);
    // The exponent field falls in 16000 to 16799, clear of the patterns for zero, denormals,
    // infinities and NaN. The x87 format stores the leading one of the significand, so bit 63 is
    // forced on to make each value a normal number.
    for (Extended& x : v)
      x = {(random() & 1) != 0, static_cast<std::uint16_t>(16000 + random() % 800), random() | std::uint64_t{1} << 63};
    return v;
  }();
  return values;
}

const std::vector<Extended>& short_values() {
  static const std::vector<Extended> values = [] {
    std::mt19937_64 random(70);
    std::vector<Extended> v(value_count);
    // A numerator of 0 to 999999, kept whole or divided by 100: 123456 becomes either 123456 or
    // the long double nearest 1234.56.
    for (Extended& x : v)
      x = from_long_double(static_cast<long double>(random() % 1000000) / (random() % 2 ? 100.0L : 1.0L));
    return v;
  }();
  return values;
}

const std::vector<Extended>& values_of(int set) { return set == 0 ? random_values() : short_values(); }

std::vector<std::string> texts_of(int set) {
  std::vector<std::string> texts;
  for (const Extended& x : values_of(set)) {
    char out[records::float_text_room];
    // The writer returns the end of the text, so the pair of pointers bounds the string and no
    // terminating zero is needed.
    texts.emplace_back(out, records::put_float80(out, x));
  }
  return texts;
}

void label(benchmark::State& state) { state.SetLabel(state.range(0) == 0 ? "random 20-digit" : "short decimals"); }

void put_float80(benchmark::State& state) {
  const auto& values = values_of(static_cast<int>(state.range(0)));
  char out[records::float_text_room];
  std::size_t i = 0, fallback = 0;
  // Counted in a separate pass before the timed loop, so the extra conversions don't enter the
  // measurement. A null return means that the fast path declined the value.
  for (const Extended& x : values) fallback += records::fast_put_float80(out, x) == nullptr;
  for (auto _ : state) {
    // Keeping the returned pointer and clobbering memory stops the compiler from dropping the call
    // or its writes to out.
    benchmark::DoNotOptimize(records::put_float80(out, values[i++ % value_count]));
    benchmark::ClobberMemory();
  }
  state.counters["fallback"] = static_cast<double>(fallback) / value_count;
  label(state);
}

void to_chars_long_double(benchmark::State& state) {
  const auto& values = values_of(static_cast<int>(state.range(0)));
  // Converted ahead of the loop, so that only std::to_chars is timed.
  std::vector<long double> native;
  for (const Extended& x : values) native.push_back(as_long_double(x));
  char out[64];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::to_chars(out, out + sizeof out, native[i++ % value_count]).ptr);
    benchmark::ClobberMemory();
  }
  label(state);
}

void exact_put_float80(benchmark::State& state) {
  const auto& values = values_of(static_cast<int>(state.range(0)));
  char out[records::float_text_room];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(records::portable_put_float80(out, values[i++ % value_count]));
    benchmark::ClobberMemory();
  }
  label(state);
}

void parse_float80(benchmark::State& state) {
  // The parsers read text that put_float80 wrote, prepared before timing starts; the same set
  // number gives each parser the same strings.
  const std::vector<std::string> texts = texts_of(static_cast<int>(state.range(0)));
  std::size_t i = 0, fallback = 0;
  for (const std::string& t : texts) {
    Extended x;
    fallback += !records::fast_parse_float80(t, x);
  }
  for (auto _ : state) {
    Extended x;
    benchmark::DoNotOptimize(records::parse_float80(texts[i++ % value_count], x));
    benchmark::DoNotOptimize(x);
  }
  state.counters["fallback"] = static_cast<double>(fallback) / value_count;
  label(state);
}

void strtold_c_locale(benchmark::State& state) {
  const std::vector<std::string> texts = texts_of(static_cast<int>(state.range(0)));
  // Created once outside the loop. Passing it explicitly fixes the decimal point as '.', whatever
  // locale the process has set.
  const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  std::size_t i = 0;
  for (auto _ : state) {
    char* end;
    // strtold_l stops at a terminating zero, hence c_str().
    benchmark::DoNotOptimize(strtold_l(texts[i++ % value_count].c_str(), &end, c_locale));
  }
  freelocale(c_locale);
  label(state);
}

void exact_parse_float80(benchmark::State& state) {
  const std::vector<std::string> texts = texts_of(static_cast<int>(state.range(0)));
  std::size_t i = 0;
  for (auto _ : state) {
    Extended x;
    benchmark::DoNotOptimize(records::portable_parse_float80(texts[i++ % value_count], x));
    benchmark::DoNotOptimize(x);
  }
  label(state);
}

// The argument reaches state.range(0), which picks both the value set and the label, so a
// registration needs an Arg.
BENCHMARK(put_float80)->Arg(0)->Arg(1);
BENCHMARK(to_chars_long_double)->Arg(0)->Arg(1);
BENCHMARK(exact_put_float80)->Arg(0)->Arg(1);
BENCHMARK(parse_float80)->Arg(0)->Arg(1);
BENCHMARK(strtold_c_locale)->Arg(0)->Arg(1);
BENCHMARK(exact_parse_float80)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
