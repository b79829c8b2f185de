// SPDX-License-Identifier: MIT
// real48pack's byte-by-byte scan: see line_scan.h.
#include "datafile/line_scan.h"

namespace datafile {

// Runs a line byte by byte through the states before, number and after, so the scan can stop and
// resume anywhere within it. Each byte updates the number and the message text, and problem judges
// the result at the line's end. Call reset between lines, because the flags are otherwise only
// set.
void LineScan::reset() {
  state = before;
  length = 0;
  too_long = extra = shown_cut = false;
  shown_length = shown_trimmed = 0;
}

void LineScan::show(std::uint8_t c) {
  if (shown_length == sizeof shown) {
    shown_cut = true;
    return;
  }
  shown[shown_length++] = static_cast<char>(c);
  // Blanks count only once a non-blank follows: "12 x  " gives shown_length 6 but shown_trimmed 4.
  if (!is_blank(c)) shown_trimmed = shown_length;
}

void LineScan::keep(std::uint8_t c) {
  // The 4097th byte is dropped and flagged, so text never overflows.
  if (length == max_number)
    too_long = true;
  else
    text[length++] = c;
}

void LineScan::take(std::uint8_t c) {
  if (state != before || !is_blank(c)) show(c);
  switch (state) {
    case before:
      if (!is_blank(c)) {
        state = number;
        keep(c);
      }
      break;
    case number:
      if (!is_blank(c))
        keep(c);
      else
        state = after;
      break;
    case after:
      if (!is_blank(c)) extra = true;
      break;
  }
}

const char* LineScan::problem(Converter convert, real48::Real48& value) const {
  static_assert(max_number == 4096, "the message below names the limit");
  // Tested before converting, since text then holds only the number's first 4096 bytes, which
  // could convert to a wrong value.
  if (too_long) return "number longer than 4096 bytes";
  if (extra) return "text after the number";
  switch (convert(text, length, value)) {
    case Verdict::value:
      return nullptr;
    case Verdict::not_a_number:
      return "not a number";
    case Verdict::out_of_range:
      return "out of range";
  }
  return "not a number";
}

}  // namespace datafile
