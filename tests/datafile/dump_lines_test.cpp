// SPDX-License-Identifier: MIT
// real48dump's line pieces (decimal counters, hex, the legacy text written in place) against
// a plain per-record formatting: random records, and the counters across every carry
// boundary, where the end-to-end tests cannot go (offsets of 10^16 need no file here).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "real48/real48.h"
#include "datafile/dump_lines.h"

namespace {

using datafile::DecimalCounter;
using datafile::LegacyValue;
using datafile::shape_named;

std::string expected_line(std::uint64_t number, std::uint64_t offset, const std::uint8_t* bytes) {
  char text[128];
  real48::Real48 x;
  for (int b = 0; b < 6; ++b) x.bytes[b] = bytes[b];
  const real48::RealText value = real48::format_real(x, -11);
  const int n = std::snprintf(text, sizeof text, "%llu %llu %02X %02X %02X %02X %02X %02X %s\n",
                              static_cast<unsigned long long>(number),
                              static_cast<unsigned long long>(offset), bytes[0], bytes[1], bytes[2], bytes[3],
                              bytes[4], bytes[5], value.chars + (value.chars[0] == ' ' ? 1 : 0));
  return std::string(text, static_cast<std::size_t>(n));
}

// Lines for `count` records from record `first` on, made in batches as the program makes
// them, the counters carried from batch to batch; compared line by line with the plain form.
// Batches of 64, as a long block gives them, or of random sizes, as blocks and --count cut them.
void check_lines(std::uint64_t first, std::uint64_t size, std::size_t count, std::mt19937_64& random,
                 bool random_batches = false) {
  std::vector<std::uint8_t> records(count * size + 8);
  for (std::size_t i = 0; i < count; ++i)
    for (std::size_t b = 0; b < 8; ++b) records[i * size + b] = static_cast<std::uint8_t>(random());
  // Zero patterns of both signs and the extremes of the hex digits now and then.
  for (std::size_t i = 0; i < count; i += 7) {
    std::uint8_t* r = &records[i * size];
    const int pick = static_cast<int>(random() % 4);
    if (pick == 0) std::fill(r, r + 6, 0x00);
    if (pick == 1) std::fill(r, r + 6, 0xFF);
    if (pick == 2) r[0] = 0, r[5] = 0x80;
  }
  DecimalCounter number = datafile::make_counter(first), offset = datafile::make_counter(first * size);
  std::vector<char> out(64 * datafile::line_room);
  std::string made;
  for (std::size_t done = 0; done < count;) {
    const std::size_t batch = random_batches ? 1 + random() % 64 : 64;
    const std::size_t n = count - done < batch ? count - done : batch;
    char* end = datafile::put_lines<shape_named("text"), LegacyValue>(out.data(), {}, &records[done * size], size, n,
                                                              number, offset);
    made.append(out.data(), static_cast<std::size_t>(end - out.data()));
    done += n;
  }
  // Line by line, so that a failure shows the first wrong line alone.
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string want = expected_line(first + i, (first + i) * size, &records[i * size]);
    ASSERT_EQ(made.substr(at, want.size()), want) << "record " << first + i << ", size " << size;
    at += want.size();
  }
  ASSERT_EQ(at, made.size());
  EXPECT_EQ(number.value, first + count);
  EXPECT_EQ(offset.value, (first + count) * size);
}

TEST(DumpLines, RandomRecordsMatchThePlainForm) {
  std::mt19937_64 random(48);
  check_lines(0, 6, 300'000, random);
  check_lines(0, 9, 20'000, random);
}

// Each power of ten from 10 to 10^19 crossed by the record number and by the offset, for
// record sizes that make the offset's step one digit, several digits, or carry every time.
TEST(DumpLines, EveryCarryBoundaryOfTheCounters) {
  std::mt19937_64 random(7);
  const std::uint64_t sizes[] = {6, 7, 10, 12, 99, 1000, 4099};
  std::uint64_t power = 1;
  for (int k = 1; k <= 19; ++k) {
    power *= 10;
    for (const std::uint64_t size : sizes) {
      const std::uint64_t limit = static_cast<std::uint64_t>(INT64_MAX);
      // The number across the power (while the offset stays within 63 bits).
      if (power <= limit / size) check_lines(power > 100 ? power - 100 : 0, size, 200, random);
      // The offset across the power: a batch starts below it and ends past it.
      const std::uint64_t at = power / size;
      check_lines(at > 100 ? at - 100 : 0, size, 200, random);
      check_lines(at > 63 ? at - 63 : 0, size, 64, random);
    }
  }
  // Into the largest offsets a file can have.
  check_lines(static_cast<std::uint64_t>(INT64_MAX) / 6 - 300, 6, 300, random);
}

// Every start of the counters in the last lines before each carry of the counters' forms
// (10^8: `low` alone; 10^16: the digits' words; the largest offset a file can have), so that
// a batch ends at every place before the carry and the next batch goes on from there.
TEST(DumpLines, EveryStartAroundEachCarry) {
  std::mt19937_64 random(16);
  const std::uint64_t limits[] = {100'000'000ull, 10'000'000'000'000'000ull};
  for (const std::uint64_t size : {std::uint64_t{6}, std::uint64_t{7}, std::uint64_t{1000}}) {
    for (const std::uint64_t limit : limits) {
      for (const std::uint64_t at : {limit, limit / size}) {  // the number, then the offset
        if (at > static_cast<std::uint64_t>(INT64_MAX) / size) continue;
        for (std::uint64_t first = at - 140; first <= at + 1; ++first) {
          check_lines(first, size, 140, random);
          if (testing::Test::HasFatalFailure()) return;
        }
        check_lines(at - 1000, size, 2000, random, true);
      }
    }
    const std::uint64_t last = static_cast<std::uint64_t>(INT64_MAX) / size;
    for (std::uint64_t first = last - 140; first <= last - 10; ++first) {
      check_lines(first, size, 10, random);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(DumpLines, NumbersAndHexAloneMatchThePlainForm) {
  std::mt19937_64 random(3);
  char text[48];
  for (int i = 0; i < 200'000; ++i) {
    const int digits = 1 + static_cast<int>(random() % 20);
    std::uint64_t n = random();
    if (digits < 20) {
      std::uint64_t cap = 1;
      for (int d = 0; d < digits; ++d) cap *= 10;
      n %= cap;
    }
    const DecimalCounter c = datafile::make_counter(n);
    const std::string made(text, static_cast<std::size_t>(datafile::put_number(text, c) - text));
    ASSERT_EQ(made, std::to_string(n));
    std::uint8_t bytes[8];
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    char hex[24];
    ASSERT_EQ(datafile::put_bytes(text, bytes), text + 17);
    std::snprintf(hex, sizeof hex, "%02X %02X %02X %02X %02X %02X", bytes[0], bytes[1], bytes[2], bytes[3],
                  bytes[4], bytes[5]);
    ASSERT_EQ(std::string(text, 17), hex);
  }
}

}  // namespace
