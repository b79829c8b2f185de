// SPDX-License-Identifier: MIT
#pragma once
// The shapes of the data tools' lines, one row each: the option that asks for it, the texts
// between and around the columns, the header line, how a value that is text is quoted and how
// a name is escaped. The line makers take a row's texts at compile time (a shape is a template
// argument: its index in the table), the option parser, --help and the header at run time.
#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "datafile/command_line.h"
#include "datafile/names.h"

namespace datafile {

// Writes a name (or a text) as the shape's lines carry it; returns its end. p has
// name_field_room(size) bytes of room.
using TextEscaper = char* (*)(char* p, std::string_view text);

struct LineShape {
  std::string_view name;
  const char* option;  // --OPTION asks for it; nullptr: the default, asked for by none
  std::string_view help;
  std::string_view separator;    // between two columns
  std::string_view open, close;  // before a line's first column, after its last (then LF)
  bool keyed;                    // each column starts with its name: "record": (JSON)
  std::string_view text_quote;   // around a column that is text rather than a number
  std::string_view list_open, list_close;  // around the several fields' bytes and values (keyed)
  bool header;                   // a first line naming the columns
  // The file's name as a line of its own before the file's lines (when not empty), rather
  // than a column of each line.
  std::string_view name_line_open, name_line_close;
  TextEscaper escape;       // a file's name, and a word of a record's field ("nan", "81 00")
  TextEscaper text_escape;  // a text of a record's field (a string, chars, a char)
  // How the pack reads a cell back: in double quotes, with "" for a quote in it (CSV); and
  // what a backslash stands for, as pairs of the letter after it and the byte it means
  // (empty: a backslash is a byte like any other).
  bool quoted_cells;
  std::string_view backslash_escapes;
};

inline constexpr LineShape line_shapes[] = {
    {"text", nullptr, "", " ", "", "", false, "", "", "", false, "==> ", " <==\n", put_shown_name,
     put_quoted_text, false, ""},
    {"csv", "csv", "CSV lines with a header line", ",", "", "", false, "", "", "", true, "", "", put_csv_name,
     put_csv_name, true, ""},
    {"tsv", "tsv", "tab-separated lines with a header line (a name's\n"
     "tab, LF, CR and \\ as \\t, \\n, \\r, \\\\)", "\t", "", "", false, "", "", "", true, "", "", put_tsv_name,
     put_tsv_name, false, "t\tn\nr\r\\\\"},
    {"jsonl", "jsonl", "JSON Lines, one object per record", ",", "{", "}", true, "\"", "[", "]", false, "", "",
     put_json_name, put_json_name, false, ""},
};
inline constexpr std::size_t shape_count = std::size(line_shapes);

// Reached only by a fault in the table or its use, which then does not compile: these are
// called where a constant is made, and are no constant expressions.
inline void no_such_line_shape() {}
inline void fixed_text_too_long() {}

// A shape's index by its name, for a shape named in code.
consteval std::size_t shape_named(std::string_view name) {
  for (std::size_t i = 0; i < shape_count; ++i)
    if (line_shapes[i].name == name) return i;
  no_such_line_shape();
  return 0;
}

// A fixed text of a line shape, at most 16 bytes: put as one 8- or 16-byte store, whose bytes
// past the text the next column writes over, rather than as a store for each part of its
// length (a JSON Lines line has five texts of 9 to 11 bytes).
struct FixedText {
  char bytes[16];
  std::size_t size;
  constexpr std::string_view view() const { return std::string_view(bytes, size); }
};
constexpr FixedText joined(std::initializer_list<std::string_view> parts) {
  FixedText t{};
  for (const std::string_view part : parts)
    for (const char c : part) {
      if (t.size == sizeof t.bytes) fixed_text_too_long();
      t.bytes[t.size++] = c;
    }
  return t;
}

// The start of a column named `column` that is not the line's first: the separator, and in a
// keyed shape the name.
constexpr FixedText column_start(const LineShape& shape, std::string_view column) {
  return shape.keyed ? joined({shape.separator, "\"", column, "\":"}) : joined({shape.separator});
}

// The fixed texts of a line of one field: around the file's name (a column, made once per
// file, see name_column), the record number, the offset, the bytes and the value (a number
// or a text).
struct LinePieces {
  FixedText open, before_number, after_number, after_offset, after_bytes, after_value;
};
constexpr LinePieces line_pieces_of(const LineShape& shape, bool number_value) {
  const std::string_view value_quote = number_value ? "" : shape.text_quote;
  return {joined({shape.open}),
          shape.keyed ? joined({"\"record\":"}) : joined({}),
          column_start(shape, "offset"),
          joined({column_start(shape, "bytes").view(), shape.text_quote}),
          joined({shape.text_quote, column_start(shape, "value").view(), value_quote}),
          joined({value_quote, shape.close, "\n"})};
}
template <std::size_t shape, bool number_value>
inline constexpr LinePieces line_pieces = line_pieces_of(line_shapes[shape], number_value);

// The fixed texts of a line of several fields: each field's bytes, then each value, in the
// order given; in a keyed shape one list of each ("bytes", "values"), else one column each.
struct FieldsPieces {
  FixedText bytes_list, values_list;
  // Before each item of a list: the first of a keyed list has no separator.
  FixedText first_bytes, next_bytes, first_value, next_value;
  FixedText after_bytes, after_value, end;
};
constexpr FieldsPieces fields_pieces_of(const LineShape& shape, bool number_value) {
  const std::string_view value_quote = number_value ? "" : shape.text_quote;
  const std::string_view first_separator = shape.keyed ? "" : shape.separator;
  return {shape.keyed ? joined({column_start(shape, "bytes").view(), shape.list_open}) : joined({}),
          shape.keyed ? joined({shape.list_close, column_start(shape, "values").view(), shape.list_open})
                      : joined({}),
          joined({first_separator, shape.text_quote}),
          joined({shape.separator, shape.text_quote}),
          joined({first_separator, value_quote}),
          joined({shape.separator, value_quote}),
          joined({shape.text_quote}),
          joined({value_quote}),
          joined({shape.keyed ? shape.list_close : "", shape.close, "\n"})};
}
template <std::size_t shape, bool number_value>
inline constexpr FieldsPieces fields_pieces = fields_pieces_of(line_shapes[shape], number_value);

// The file's name as a column of each line of a file, made once per file into `field` (room:
// name_field_room(name's size)): the column and the separator after it, which the line's
// opening goes before. Empty for a shape that shows the name as a line of its own (name_line).
std::string_view name_column(const LineShape& shape, std::string_view name, char* field);
// The name's own line (empty for a shape whose lines carry it as a column), made in `field`.
std::string_view name_line(const LineShape& shape, std::string_view name, char* field);

// The header line of a shape that has one (else empty), into out (room: 64 bytes a field):
// the columns file (when `named`), record, offset, then bytes and value, numbered from 1 when
// there are several fields.
std::string_view header_line(const LineShape& shape, bool named, std::size_t field_count, char* out);

// The shapes that have an option, as the option table lists them: the row of the k-th.
std::size_t shape_of_option(std::size_t k);
inline constexpr std::size_t shape_option_count = [] {
  std::size_t n = 0;
  for (const LineShape& shape : line_shapes) n += shape.option != nullptr;
  return n;
}();

// A tool's option table with an option for each shape that has one, in the table's order,
// between the options before and after them.
template <std::size_t before, std::size_t after>
constexpr std::array<OptionSpec, before + shape_option_count + after> with_shape_options(
    const OptionSpec (&first)[before], const OptionSpec (&last)[after]) {
  std::array<OptionSpec, before + shape_option_count + after> options{};
  std::size_t n = 0;
  for (const OptionSpec& option : first) options[n++] = option;
  for (const LineShape& shape : line_shapes)
    if (shape.option != nullptr) options[n++] = {shape.option, 0, "", shape.help};
  for (const OptionSpec& option : last) options[n++] = option;
  return options;
}

}  // namespace datafile
