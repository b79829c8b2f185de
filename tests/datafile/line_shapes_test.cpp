// SPDX-License-Identifier: MIT
// Every line shape of the table, in every value form and field layout, against a small line
// maker of this test's own: whole lines (the header, a file's name line, each record's line)
// as real48dump writes them, around the first carry of the offset's digits so that the
// batches of even lines and the line-by-line way both show.
#include <gtest/gtest.h>

#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "datafile/dump.h"
#include "datafile/line_shapes.h"
#include "real48/real48.h"

namespace {

using datafile::line_shapes;

// ---------------------------------------------------------------------------------------
// The reference: each shape by its name, written plainly.
// ---------------------------------------------------------------------------------------

enum class Form { legacy, double_text, exact };

// The text of one six-byte value in the given form, made by calling the number routines directly.
// What the comparison tests is thus how the line makers place and write the values, not the
// conversions themselves.
std::string value_text(Form form, const std::uint8_t* bytes) {
  real48::Real48 x;
  for (int b = 0; b < 6; ++b) x.bytes[b] = bytes[b];
  char text[256];
  switch (form) {
    case Form::legacy: {
      const real48::RealText t = real48::format_real(x, -11);
      // A value that is not negative may have a blank in the place of the sign. It is dropped, as
      // the columns are already separated.
      return t.chars + (t.chars[0] == ' ' ? 1 : 0);
    }
    case Form::double_text:
      // Without a precision to_chars writes the shortest text that reads back as the same double,
      // and the pointer it returns marks the end, since no zero is written.
      return std::string(text, std::to_chars(text, text + sizeof text, real48::real_to_double(x)).ptr);
    case Form::exact:
      return std::string(text, real48::exact_decimal(x, text, sizeof text));
  }
  return {};
}

// Six pairs and five blanks make 17 characters, which fit in the array with the closing zero.
std::string hex_text(const std::uint8_t* bytes) {
  char text[24];
  std::snprintf(text, sizeof text, "%02X %02X %02X %02X %02X %02X", bytes[0], bytes[1], bytes[2], bytes[3],
                bytes[4], bytes[5]);
  return text;
}

// Only a comma, a quote or a line-end character makes the quotes necessary; a tab does not. A
// quote inside is doubled, so a"b becomes "a""b".
std::string csv_field(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (const char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// The backslash is escaped along with the tab and the line ends. Otherwise a real tab and a
// backslash followed by a t would look the same in the output.
std::string tsv_field(const std::string& s) {
  std::string out;
  for (const char c : s) {
    if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

// The names below hold ASCII, one valid UTF-8 character and one byte that is not UTF-8.
std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Taken as unsigned, because where char is signed a byte above 127 would be negative and fall
    // under the control characters.
    const auto c = static_cast<unsigned char>(s[i]);
    char escaped[8];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 32 || c == 127) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else if (c == 0xC3 && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
      // The pair is copied whole. The i++ passes the old index to substr and steps to the second
      // byte, and the loop's own step then goes past it.
      out += s.substr(i++, 2);
    } else if (c >= 128) {
      // One replacement for each bad byte. Only characters led by 0xC3 are recognised above, so a
      // test name with other UTF-8 characters needs more cases here.
      out += "\\ufffd";
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// For the text shape's name line, which shows printable ASCII alone: every other byte becomes \x
// and two hex digits, so the two bytes of a UTF-8 letter show as \xC3\xA9.
std::string shown_name(const std::string& s) {
  std::string out;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
    out += c < 32 || c >= 127 ? std::string(escaped) : std::string(1, ch);
  }
  return out;
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
  return out;
}

// One record's line, its columns given as text.
struct Line {
  const std::string* name;  // nullptr: no file column
  std::uint64_t record, offset;
  // One entry for each field in the layout's order, so both lists have the same length and the
  // same index means the same field.
  std::vector<std::string> bytes, values;
  // Decides whether JSON writes the values bare or in quotes; the other shapes do not look at it.
  bool values_are_numbers;
};

struct Reference {
  std::string shape;
  // False for a shape that has no plain version here, which makes check_shape fail with the
  // shape's name.
  bool found = true;

  std::string header(bool named, std::size_t fields) const {
    // The columns are numbered only when there are several fields. A named file with two gives
    // file, record, offset, bytes1, bytes2, value1, value2: all the bytes come before the first
    // value, the same order as in line.
    std::vector<std::string> columns;
    if (named) columns.push_back("file");
    columns.insert(columns.end(), {"record", "offset"});
    for (const char* kind : {"bytes", "value"})
      for (std::size_t k = 1; k <= fields; ++k) columns.push_back(kind + (fields > 1 ? std::to_string(k) : ""));
    if (shape == "csv") return joined(columns, ",") + "\n";
    if (shape == "tsv") return joined(columns, "\t") + "\n";
    // The text and jsonl shapes have no header line, so the expected output starts with the name
    // line or the first record.
    return "";
  }

  std::string name_line(const std::string& name) const {
    return shape == "text" ? "==> " + shown_name(name) + " <==\n" : "";
  }

  std::string line(const Line& l) const {
    std::vector<std::string> columns;
    // JSON goes its own way because every column needs its key; the other shapes differ only in
    // the separator and in how the name is written.
    if (shape == "jsonl") return json_line(l);
    // The name is a column in csv and tsv alone. The text shape gives it once, in the line before
    // the records.
    if (l.name && shape == "csv") columns.push_back(csv_field(*l.name));
    if (l.name && shape == "tsv") columns.push_back(tsv_field(*l.name));
    columns.push_back(std::to_string(l.record));
    columns.push_back(std::to_string(l.offset));
    columns.insert(columns.end(), l.bytes.begin(), l.bytes.end());
    columns.insert(columns.end(), l.values.begin(), l.values.end());
    if (shape == "text") return joined(columns, " ") + "\n";
    if (shape == "csv") return joined(columns, ",") + "\n";
    if (shape == "tsv") return joined(columns, "\t") + "\n";
    // Reached by a shape that reference_of knows but that has no branch above; the text then shows
    // up in the failed comparison.
    return "no reference for this shape\n";
  }

  static std::string json_line(const Line& l) {
    std::vector<std::string> bytes, values;
    for (const std::string& b : l.bytes) bytes.push_back("\"" + b + "\"");
    for (const std::string& v : l.values) values.push_back(l.values_are_numbers ? v : "\"" + v + "\"");
    std::string out = "{";
    if (l.name) out += "\"file\":" + json_string(*l.name) + ",";
    out += "\"record\":" + std::to_string(l.record) + ",\"offset\":" + std::to_string(l.offset);
    // One field gives plain "bytes" and "value" members. Several give arrays, and the second key
    // changes to "values".
    if (l.bytes.size() == 1) return out + ",\"bytes\":" + bytes[0] + ",\"value\":" + values[0] + "}\n";
    return out + ",\"bytes\":[" + joined(bytes, ",") + "],\"values\":[" + joined(values, ",") + "]}\n";
  }
};

Reference reference_of(std::string_view shape) {
  // A shape added to the table needs its name here and its branches in Reference; until then its
  // check fails.
  for (const char* known : {"text", "csv", "tsv", "jsonl"})
    if (shape == known) return {known};
  return {std::string(shape), false};
}

// ---------------------------------------------------------------------------------------
// The lines as real48dump makes them, through one shape's line sink into a file.
// ---------------------------------------------------------------------------------------

struct Layout {
  std::uint64_t record_size;
  // Offsets of the fields within a record, in the order of their columns, which need not be the
  // order of the offsets.
  std::vector<std::uint64_t> fields;
};

std::string read_back(std::FILE* file) {
  std::string all;
  // The lines were written through the descriptor, not through this stream. The rewind moves the
  // shared offset back from the end before anything is read.
  std::rewind(file);
  char block[65536];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) all.append(block, n);
  return all;
}

// Follows the order of a real run: header, then name line, then the records through the sink of
// this shape and value form, and at the end the whole file read back as one string. If no file can
// be made, the message returned in its place fails the comparison.
template <std::size_t shape, typename Value>
std::string made_lines(const Layout& layout, const std::string* name, std::uint64_t first,
                       const std::vector<std::uint8_t>& records, std::size_t count, std::mt19937_64& random) {
  datafile::DumpRun run;
  run.slice.record_size = layout.record_size;
  // The run starts counting at record first, while the vector holds only the records from there
  // on. High numbers and offsets are reached without the data before them.
  run.slice.skip = first;
  run.field_count = layout.fields.size();
  for (std::size_t k = 0; k < layout.fields.size(); ++k) run.fields[k] = layout.fields[k];
  run.slice.span_start = 0;  // every layout below has a field at offset 0
  std::FILE* file = std::tmpfile();
  if (!file) return "no temporary file";
  datafile::Output out(fileno(file));
  static char header[4096], field[datafile::name_field_room(256)];
  const datafile::LineShape& row = line_shapes[shape];
  out.put(datafile::header_line(row, name != nullptr, run.field_count, header));
  std::string_view column;
  if (name) {
    // The field buffer is used twice, so the name line has to be handed to the output before the
    // column is made in it. The column is a view, so the buffer is left alone from then on while
    // the sink uses it.
    out.put(datafile::name_line(row, *name, field));
    column = datafile::name_column(row, *name, field);
  }
  datafile::LineSink<shape, Value> sink(run, out, column);
  // Batches of random sizes, as blocks and --count cut them.
  for (std::size_t done = 0; done < count;) {
    // From 1 to 100 records, and no more than are left. The counters must carry on correctly from
    // one call to the next wherever the cut falls.
    const std::size_t n = std::min<std::size_t>(count - done, 1 + random() % 100);
    sink.records(&records[done * layout.record_size], n);
    done += n;
  }
  // Lines may still be held in the output's buffer, and reading back before the flush would miss
  // them.
  out.flush();
  std::string lines = read_back(file);
  std::fclose(file);
  return lines;
}

// Builds the expected output for each combination of layout, name and starting record, and
// compares it with what made_lines returns. A failed ASSERT leaves this call only, so the other
// shapes and forms are still checked.
template <std::size_t shape, typename Value>
void check_shape(Form form, std::mt19937_64& random) {
  const Reference reference = reference_of(line_shapes[shape].name);
  ASSERT_TRUE(reference.found) << "no reference line maker for the shape " << line_shapes[shape].name;
  // Holds one of everything that some shape has to escape: comma, tab, quote, backslash, both
  // line-end characters, a valid two-byte letter and a stray 0xFF.
  const std::string odd_name = "a,b\t\"c\\d\ne\rf\xc3\xa9g\xff.dat";
  const std::string plain_name = "plain.dat";
  // The third layout lists its fields out of order and lets them overlap: the one at 3 shares
  // bytes with both others. The one at 6 ends exactly at the record's end.
  const Layout layouts[] = {{6, {0}}, {12, {0, 6}}, {12, {6, 0, 3}}};
  for (const Layout& layout : layouts) {
    for (const std::string* name : {static_cast<const std::string*>(nullptr), &plain_name, &odd_name}) {
      // From the start, and across 10^8 of the offset (its digits' first carry).
      for (const std::uint64_t first : {std::uint64_t{0}, 100'000'000 / layout.record_size - 150}) {
        SCOPED_TRACE(std::string(line_shapes[shape].name) + ", form " + std::to_string(static_cast<int>(form)) +
                     ", " + std::to_string(layout.fields.size()) + " field(s)" + (name ? ", name " + *name : "") +
                     ", from record " + std::to_string(first));
        // The second start lies about 150 records before the carry, so 300 pass over it. At 6
        // bytes the start is record 16,666,516 with offset 99,999,096, and the offsets reach nine
        // digits halfway through.
        const std::size_t count = 300;
        // The eight spare bytes keep a field at the end of the last record readable as a wider
        // word without leaving the vector.
        std::vector<std::uint8_t> records(count * layout.record_size + 8);
        for (auto& b : records) b = static_cast<std::uint8_t>(random());
        std::string want = reference.header(name != nullptr, layout.fields.size());
        if (name) want += reference.name_line(*name);
        for (std::size_t i = 0; i < count; ++i) {
          // The bytes and values start empty and are filled below. Only the double form counts as
          // numbers; legacy and exact values are quoted in JSON.
          Line line{name, first + i, (first + i) * layout.record_size, {}, {}, form == Form::double_text};
          for (const std::uint64_t k : layout.fields) {
            line.bytes.push_back(hex_text(&records[i * layout.record_size + k]));
            line.values.push_back(value_text(form, &records[i * layout.record_size + k]));
          }
          want += reference.line(line);
        }
        const std::string made = made_lines<shape, Value>(layout, name, first, records, count, random);
        // Line by line, so that a failure shows the first wrong line alone.
        std::size_t at = 0;
        while (at < want.size()) {
          // Each expected line ends in a newline, so the search finds one every time and the loop
          // moves on to the end of the text.
          const std::size_t end = want.find('\n', at) + 1;
          // All lines before this one matched in full, so the position lies within the made text
          // or at its end, where substr gives an empty string and the check fails cleanly.
          ASSERT_EQ(made.substr(at, end - at), want.substr(at, end - at));
          at = end;
        }
        // The loop looks only as far as the expected text goes; the sizes show whether more was
        // written after it.
        ASSERT_EQ(made.size(), want.size());
      }
    }
  }
}

// The shape is a template argument and cannot come from a run-time loop, so the index list is
// expanded into one call for each shape, once for each value form.
template <std::size_t... shape>
void check_every_shape(std::index_sequence<shape...>) {
  // One generator with a fixed seed serves all calls in turn, so a failure repeats with the same
  // data. Adding a shape changes the data of the calls after it.
  std::mt19937_64 random(26);
  (check_shape<shape, datafile::LegacyValue>(Form::legacy, random), ...);
  (check_shape<shape, datafile::DoubleValue>(Form::double_text, random), ...);
  (check_shape<shape, datafile::ExactValue>(Form::exact, random), ...);
}

TEST(LineShapes, EveryShapeFormAndLayoutAsWholeLines) {
  // The count comes from the table, so a new shape is included here without a change to this test.
  check_every_shape(std::make_index_sequence<datafile::shape_count>());
}

// Every shape that has an option is in the option table built from the shapes, in order.
TEST(LineShapes, EachOptionAsksForItsShape) {
  // One option on each side shows that the shapes' options go between the two lists and push
  // neither out.
  constexpr datafile::OptionSpec before[] = {{"first", 0, "", "f"}};
  constexpr datafile::OptionSpec after[] = {{"last", 0, "", "l"}};
  // Being constexpr, the table must be buildable at compile time; if it were not, this would fail
  // to compile.
  constexpr auto options = datafile::with_shape_options(before, after);
  ASSERT_EQ(options.size(), 2 + datafile::shape_option_count);
  for (std::size_t k = 0; k < datafile::shape_option_count; ++k) {
    // Not every shape has to have an option, so option k need not belong to shape k, and the index
    // goes through shape_of_option. The 1 added below steps over the entry from before.
    const datafile::LineShape& shape = line_shapes[datafile::shape_of_option(k)];
    EXPECT_STREQ(options[1 + k].long_name, shape.option);
    EXPECT_EQ(options[1 + k].help, shape.help);
  }
  EXPECT_STREQ(options.back().long_name, "last");
}

}  // namespace
