// SPDX-License-Identifier: MIT
// float32 and float64 to their shortest text, per call: the library's writers (put_float32,
// put_float64: the 128-bit conversion, std::to_chars where it cannot prove the text) against
// std::to_chars itself. Three sets: random float64 bit patterns (17-digit texts over the whole
// range), doubles that hold a Real48 (what real48dump --format=double writes: 40-bit
// significands, exponents 2^-128 .. 2^126) and random float32 patterns. The "fallback" counter
// is the share the 128-bit conversion hands to std::to_chars.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstring>
#include <random>
#include <vector>

#include "records/float_text.h"

namespace {

constexpr std::size_t value_count = 4096;

double from_bits(std::uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

// Finite patterns only: the writers' NaN and infinity paths are not what is measured.
const std::vector<double>& random_doubles() {
  static const std::vector<double> values = [] {
    std::mt19937_64 random(64);
    std::vector<double> v;
    while (v.size() < value_count) {
      const std::uint64_t bits = random();
      if ((bits >> 52 & 0x7FF) != 0x7FF) v.push_back(from_bits(bits));
    }
    return v;
  }();
  return values;
}

// A Real48 of biased exponent 1..255 and 39 fraction bits, as the double that holds it exactly.
const std::vector<double>& real48_doubles() {
  static const std::vector<double> values = [] {
    std::mt19937_64 random(48);
    std::vector<double> v(value_count);
    for (double& x : v) {
      const std::uint64_t exponent = 1 + random() % 255, fraction = random() & ((std::uint64_t{1} << 39) - 1);
      x = from_bits((random() & 1) << 63 | (exponent - 129 + 1023) << 52 | fraction << 13);
    }
    return v;
  }();
  return values;
}

const std::vector<float>& random_floats() {
  static const std::vector<float> values = [] {
    std::mt19937_64 random(32);
    std::vector<float> v;
    while (v.size() < value_count) {
      const auto bits = static_cast<std::uint32_t>(random());
      float f;
      std::memcpy(&f, &bits, 4);
      if ((bits >> 23 & 0xFF) != 0xFF) v.push_back(f);
    }
    return v;
  }();
  return values;
}

const std::vector<double>& doubles_of(int set) { return set == 0 ? random_doubles() : real48_doubles(); }

void put_float64(benchmark::State& state) {
  const auto& values = doubles_of(static_cast<int>(state.range(0)));
  char out[records::float_text_room];
  std::size_t i = 0, fallback = 0;
  for (double x : values) fallback += records::fast_put_float64(out, x) == nullptr;
  for (auto _ : state) {
    benchmark::DoNotOptimize(records::put_float64(out, values[i++ % value_count]));
    benchmark::ClobberMemory();
  }
  state.counters["fallback"] = static_cast<double>(fallback) / value_count;
  state.SetLabel(state.range(0) == 0 ? "random patterns" : "Real48 values");
}

void to_chars_float64(benchmark::State& state) {
  const auto& values = doubles_of(static_cast<int>(state.range(0)));
  char out[64];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::to_chars(out, out + sizeof out, values[i++ % value_count]).ptr);
    benchmark::ClobberMemory();
  }
  state.SetLabel(state.range(0) == 0 ? "random patterns" : "Real48 values");
}

void put_float32(benchmark::State& state) {
  const auto& values = random_floats();
  char out[records::float_text_room];
  std::size_t i = 0, fallback = 0;
  for (float x : values) fallback += records::fast_put_float32(out, x) == nullptr;
  for (auto _ : state) {
    benchmark::DoNotOptimize(records::put_float32(out, values[i++ % value_count]));
    benchmark::ClobberMemory();
  }
  state.counters["fallback"] = static_cast<double>(fallback) / value_count;
}

void to_chars_float32(benchmark::State& state) {
  const auto& values = random_floats();
  char out[64];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::to_chars(out, out + sizeof out, values[i++ % value_count]).ptr);
    benchmark::ClobberMemory();
  }
}

BENCHMARK(put_float64)->Arg(0)->Arg(1);
BENCHMARK(to_chars_float64)->Arg(0)->Arg(1);
BENCHMARK(put_float32);
BENCHMARK(to_chars_float32);

}  // namespace

BENCHMARK_MAIN();
