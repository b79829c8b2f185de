// SPDX-License-Identifier: MIT
// real48dump's text lines, whose record number and offset keep their own decimal counters:
// any start, any record size and any cut into batches gives the lines that plain per-record
// formatting gives, with the counters carried from batch to batch.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "real48/real48.h"
#include "datafile/dump_lines.h"

namespace {

std::uint64_t take(const std::uint8_t*& data, std::size_t& size, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes && size > 0; ++i, --size) v = v << 8 | *data++;
  return v;
}

std::string plain_line(std::uint64_t number, std::uint64_t offset, const std::uint8_t* b) {
  real48::Real48 x;
  std::memcpy(x.bytes, b, 6);
  const real48::RealText value = real48::format_real(x, -11);
  char text[160];
  const int n =
      std::snprintf(text, sizeof text, "%llu %llu %02X %02X %02X %02X %02X %02X %s\n",
                    static_cast<unsigned long long>(number), static_cast<unsigned long long>(offset), b[0],
                    b[1], b[2], b[3], b[4], b[5], value.chars + (value.chars[0] == ' ' ? 1 : 0));
  return std::string(text, static_cast<std::size_t>(n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first bytes choose the record size, the start (near a carry now and then) and the
  // batches; the rest are the records' bytes.
  const std::uint64_t record_size = 6 + take(data, size, 1) % 32;
  const std::uint64_t limit = static_cast<std::uint64_t>(INT64_MAX) / record_size - 300;
  std::uint64_t first = take(data, size, 8);
  static constexpr std::uint64_t carries[] = {100'000'000ull, 10'000'000'000'000'000ull};
  const std::uint64_t pick = take(data, size, 1);
  if (pick % 4 == 0) first = carries[(pick >> 2) & 1] - first % 200;
  if (pick % 4 == 1) first = carries[(pick >> 2) & 1] / record_size - first % 200;
  if (pick % 4 == 2) first %= 1000;
  first %= limit;
  const std::uint64_t batches = take(data, size, 4);

  const std::size_t count = size / record_size > 256 ? 256 : size / record_size;
  std::vector<std::uint8_t> records(count * record_size + 8);
  std::memcpy(records.data(), data, count * record_size);
  auto number = datafile::make_counter(first), offset = datafile::make_counter(first * record_size);
  std::vector<char> out(64 * datafile::line_room);
  std::size_t done = 0;
  for (int k = 0; done < count; ++k) {
    std::size_t n = 1 + ((batches >> (4 * (k % 8))) & 15) * 4;
    if (n > count - done) n = count - done;
    char* end = datafile::put_lines<datafile::shape_named("text"), datafile::LegacyValue>(
        out.data(), {}, &records[done * record_size], record_size, n, number, offset);
    std::string want;
    for (std::size_t i = 0; i < n; ++i)
      want +=
          plain_line(first + done + i, (first + done + i) * record_size, &records[(done + i) * record_size]);
    if (std::string(out.data(), static_cast<std::size_t>(end - out.data())) != want) std::abort();
    done += n;
  }
  if (number.value != first + count || offset.value != (first + count) * record_size) std::abort();
  return 0;
}
