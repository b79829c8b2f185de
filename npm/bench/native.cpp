// SPDX-License-Identifier: MIT
// The native peer of speed.mjs: the same library functions on the same work, timed the same
// way (the median of five runs), so that the two can be set side by side.
//   native RECORDS   prints "name records-per-second" lines
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "real48/real48_c.h"

namespace {

template <class Work>
double median_rate(std::size_t items, Work work) {
  std::vector<double> rates;
  for (int run = 0; run < 5; ++run) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    rates.push_back(static_cast<double>(items) / took.count());
  }
  std::sort(rates.begin(), rates.end());
  return rates[2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 6'000'000;
  std::vector<std::uint8_t> records(count * 6);
  std::uint32_t state = 1;
  for (auto& b : records) b = static_cast<std::uint8_t>((state = state * 1103515245 + 12345) >> 24);
  std::vector<double> values(count);
  double sink = 0;
  std::printf("decode %.0f\n", median_rate(count, [&] {
    real48_array_to_double(records.data(), count, 6, values.data());
    sink += values[count / 2];
  }));
  // Values that all have a Real48: the decoded ones.
  std::printf("encode %.0f\n", median_rate(count, [&] {
    if (real48_array_from_double(values.data(), count, records.data(), 6) != count) std::abort();
  }));
  const std::size_t texts = count / 10;
  char text[REAL48_TEXT_SIZE];
  std::printf("format %.0f\n", median_rate(texts, [&] {
    for (std::size_t i = 0; i < texts; ++i) sink += static_cast<double>(real48_format(&records[i * 6], -11, text, sizeof text));
  }));
  std::fprintf(stderr, "(%g)\n", sink);
}
