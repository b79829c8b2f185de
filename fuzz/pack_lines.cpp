// SPDX-License-Identifier: MIT
// real48pack's line search, which reads 32 bytes at a time: over any block of bytes, every
// line it takes as simple is one that the byte-by-byte scan finds whole, with the same
// number and the same end, and every line the byte scan finds whole it takes; the number
// ends at the first blank as the byte-wise search finds it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "datafile/line_scan.h"

namespace {

void fail(const char* what, std::size_t at) {
  std::fprintf(stderr, "%s at byte %zu\n", what, at);
  std::abort();
}

void check_first_blanks(const std::uint8_t* first, const std::uint8_t* end) {
  for (const std::uint8_t* p = first; p < end; ++p) {
    unsigned want = 0;
    while (want < 32 && !datafile::is_blank(p[want])) ++want;
    if (datafile::first_blank_of_32(p) != want)
      fail("first_blank_of_32", static_cast<std::size_t>(p - first));
  }
}

// The line at p as both see it; returns where the next line starts.
const std::uint8_t* check_line(const std::uint8_t* first, const std::uint8_t* p, const std::uint8_t* end) {
  static datafile::LineScan scan;  // 4 KiB of number text: not on the stack each time
  datafile::SimpleLine line{};
  const bool simple = datafile::find_simple_line(p, end, line);
  scan.reset();
  const std::uint8_t* q = p;
  while (q < end && *q != '\n') scan.take(*q++);
  const bool whole = q < end && !scan.extra && !scan.too_long;
  const auto at = static_cast<std::size_t>(p - first);
  if (simple != whole) fail("simple line against the byte scan", at);
  if (!simple) return q + 1;
  if (line.next != q + 1) fail("the line's end", at);
  const std::size_t length = line.number ? line.length : 0;
  if (length != scan.length || (length > 0 && std::memcmp(line.number, scan.text, length) != 0))
    fail("the number", at);
  return q + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The 32 bytes past the end that the search may read are blanks and digits in turn, so
  // that a number reaching the end would seem to go on or to stop there.
  std::vector<std::uint8_t> block(size + 32);
  if (size > 0) std::memcpy(block.data(), data, size);
  for (std::size_t k = 0; k < 32; ++k) block[size + k] = k % 2 == 0 ? '7' : ' ';
  const std::uint8_t* const first = block.data();
  const std::uint8_t* const end = first + size;

  check_first_blanks(first, end);
  for (const std::uint8_t* p = first; p < end;) p = check_line(first, p, end);
  return 0;
}
