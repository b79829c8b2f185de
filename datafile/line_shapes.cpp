// SPDX-License-Identifier: MIT
// The line shapes' texts made at run time (names, headers): see line_shapes.h.
#include "datafile/line_shapes.h"

#include <charconv>
#include <cstring>

namespace datafile {
namespace {

// Builds names and headers straight into buffers the caller supplies, with no bounds checks: each
// step writes at a cursor and returns the new end, so nested calls write innermost first. The
// returned views point into those buffers. For one shape, name_column and name_line are never both
// non-empty.
char* put(char* p, std::string_view text) {
  if (text.empty()) return p;  // an empty view may have no data at all
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

}  // namespace

std::string_view name_column(const LineShape& shape, std::string_view name, char* field) {
  if (!shape.name_line_open.empty()) return {};
  char* p = field;
  // With jsonl, a.txt becomes "file":"a.txt", with the trailing separator included.
  if (shape.keyed) p = put(put(put(p, "\""), "file"), "\":");
  p = put(shape.escape(put(p, shape.text_quote), name), shape.text_quote);
  p = put(p, shape.separator);
  return std::string_view(field, static_cast<std::size_t>(p - field));
}

std::string_view name_line(const LineShape& shape, std::string_view name, char* field) {
  if (shape.name_line_open.empty()) return {};
  char* p = put(shape.escape(put(field, shape.name_line_open), name), shape.name_line_close);
  return std::string_view(field, static_cast<std::size_t>(p - field));
}

std::string_view header_line(const LineShape& shape, bool named, std::size_t field_count, char* out) {
  if (!shape.header) return {};
  char* p = out;
  const auto column = [&](std::string_view name, std::size_t number) {
    if (p != out) p = put(p, shape.separator);
    p = put(p, name);
    // Zero means no suffix; the 24 bytes exceed the 20 digits a 64-bit number can need.
    if (number != 0) p = std::to_chars(p, p + 24, number).ptr;
  };
  if (named) column("file", 0);
  column("record", 0);
  column("offset", 0);
  for (const std::string_view name : {std::string_view("bytes"), std::string_view("value")})
    for (std::size_t k = 1; k <= field_count; ++k) column(name, field_count > 1 ? k : 0);
  p = put(p, "\n");
  return std::string_view(out, static_cast<std::size_t>(p - out));
}

std::size_t shape_of_option(std::size_t k) {
  // k drops only on rows with an option, since && skips the decrement otherwise: k = 0 skips text
  // and returns 1 (csv). A k past the last option returns 0.
  for (std::size_t i = 0; i < shape_count; ++i)
    if (line_shapes[i].option != nullptr && k-- == 0) return i;
  return 0;
}

}  // namespace datafile
