// SPDX-License-Identifier: MIT
// real48dump: lists the Real48 value of every record of data files, as text, CSV or JSON
// Lines, streaming each file in large blocks with constant memory.
#include <string_view>

#include "datafile/datafile.h"
#include "host/data_files.h"
#include "host/standard_descriptors.h"
#include "tools/version_text.h"

namespace {

using namespace datafile;

constexpr std::string_view program = "real48dump";

// The value forms: name, help line and writer together; the option parser, the dispatch and
// --help read this table.
struct Format {
  Choice choice;
  // Indexed by the shape number held in DumpSetup, so the writers must stand in the order of the
  // line_shapes rows. A --layout run does not use them: it takes real_field from the same row.
  const DumpWriter* writers;  // one per row of line_shapes
  RealForm real_field;        // a real48 field of --layout
};
// The row number is the value: take() stores the chosen index in Options::format and main indexes
// this table with it. Options::format starts at 0, so the row marked as the default in the help
// must stay first.
constexpr Format formats[] = {
    {{"legacy", "the 17-column form of real48read (default)"}, writers_of<LegacyValue>.data(),
     {LegacyValue::put, LegacyValue::json_number}},
    {{"double", "the shortest text of the double (JSON number)"}, writers_of<DoubleValue>.data(),
     {DoubleValue::put, DoubleValue::json_number}},
    {{"exact", "the exact decimal value"}, writers_of<ExactValue>.data(), {ExactValue::put, ExactValue::json_number}},
};
constexpr auto format_choices = choices_of(formats);


// The options before the line shapes' (one each, from line_shapes), and after them.
enum Option : std::size_t { record_size, field_offset, format, shapes };
// One row for each enumerator of Option before shapes, in the same order, since take() compares
// option numbers with those enumerators. A new row needs its enumerator at the same place; shapes
// then moves up by itself.
constexpr OptionSpec options_before_shapes[] = {
    {"record-size", 'r', "N", "records of N bytes (default 6)"},
    {"field-offset", 'k', "K",
     "the value is the 6 bytes at offset K of each\n"
     "record (default 0); several -k (or K,K,...): one\n"
     "value column each"},
    {"format", 'f', "FORM", "the value's form:", format_choices},
};
enum OptionAfterShapes : std::size_t {
  // The shape options sit between the two tables, so numbering resumes after them. With four
  // shapes, say, numbers 3 to 6 would be shapes and no_header would be 7.
  no_header = shapes + shape_option_count,
  with_name,
  no_name,
  skip_bytes,
  skip,
  count,
  layout,
  encoding
};
// Rows follow the order of OptionAfterShapes; swapping two rows without their enumerators would
// make take() carry out the wrong option.
constexpr OptionSpec options_after_shapes[] = {
    {"no-header", 0, "", "no header line (CSV, TSV)"},
    {"with-filename", 'H', "", "a file column (CSV, TSV, JSON) or header line (text)\nalso for one file"},
    {"no-filename", 0, "", "never a file column or header line"},
    {"skip-bytes", 'j', "N", "the records start after the first N bytes of each file"},
    {"skip", 's', "N", "start at record N of each file"},
    {"count", 'n', "N",
     "at most N records of each file (N: digits or 0x hex,\n"
     "and K M G (1024-based) or KB MB GB (1000-based))"},
    {"layout", 0, "FIELDS",
     "whole records: a column for each of FIELDS\n"
     "(NAME:TYPE,...; @FILE reads it from FILE; see\n"
     "real48-layout(5))"},
    {"encoding", 0, "NAME",
     "the text fields' encoding (default CP437; any name\n"
     "that iconv knows)"},
};
constexpr auto options = with_shape_options(options_before_shapes, options_after_shapes);

constexpr Tool tool = {
    program,
    "Usage: real48dump [OPTION]... [FILE]...\n"
    "List the Real48 value of every record of each FILE (standard input when\n"
    "there is none, or for -): record number, byte offset, the 6 bytes in hex,\n"
    "and the value.\n",
    "Exit status: 0 when every file was dumped whole; 1 when a file could not be\n"
    "read, ended in a short record, has fewer records than --skip or is the\n"
    "output file, or a field of --layout is damaged, or the output could not be\n"
    "written; 64 for a bad command line; 74 when this help or the version could\n"
    "not be written.\n"
    "See real48dump(1).\n",
    R48_VERSION_TEXT("real48dump"),
    std::span<const OptionSpec>(options),
};

// Collects what the command line asks for. The initial values here are the defaults that hold when
// an option is absent.
struct Options final : OptionTaker {
  DumpSetup setup;
  std::size_t format = 0;
  // Kept apart from the size itself, because a size equal to the default cannot show whether -r
  // was given; main passes this on to place_layout.
  bool record_size_given = false;
  // Null means no --layout, which is how main chooses between whole records and plain value
  // fields.
  const char* layout = nullptr;
  const char* encoding = "CP437";

  // Returns false when a value is refused or the option is unknown. Most cases simply overwrite,
  // so a repeated option leaves its last value; with_name and no_name share one setting, so the
  // later of the two wins.
  bool take(std::size_t option, const char* value, std::size_t choice) override {
    Slice& slice = setup.run.slice;
    // Shape options have no enumerators of their own, so they are caught by range before the
    // switch. Subtracting shapes makes the number zero-based: option 4 becomes shape option 1.
    if (option >= Option::shapes && option < OptionAfterShapes::no_header) {
      setup.shape = shape_of_option(option - Option::shapes);
      return true;
    }
    switch (option) {
      case Option::record_size:
        record_size_given = true;
        // A record size of zero parses as a number but is refused here, since records of no bytes
        // could never advance through a file.
        return count_value(value, slice.record_size) && slice.record_size > 0;
      case Option::field_offset:
        return add_fields(setup, value);
      case Option::format:
        format = choice;
        return true;
      case OptionAfterShapes::no_header:
        setup.header = false;
        return true;
      case OptionAfterShapes::with_name:
        setup.names = Names::always;
        return true;
      case OptionAfterShapes::no_name:
        setup.names = Names::never;
        return true;
      case OptionAfterShapes::skip_bytes:
        return count_value(value, slice.skip_bytes);
      case OptionAfterShapes::skip:
        return count_value(value, slice.skip);
      case OptionAfterShapes::count:
        // A separate flag lets a limit of 0 records differ from no limit at all.
        slice.has_count = true;
        return count_value(value, slice.count);
      case OptionAfterShapes::layout:
        layout = value;
        return true;
      case OptionAfterShapes::encoding:
        encoding = value;
        return true;
    }
    return false;
  }

  // Leaves target untouched when the text is not a count, so the earlier value survives a failed
  // parse.
  static bool count_value(const char* value, std::uint64_t& target) {
    const auto n = parse_count(value);
    if (n) target = *n;
    return n.has_value();
  }
};

}  // namespace

int main(int argc, char** argv) {
  host::reserve_standard_descriptors();
  host::ignore_file_size_signal();
  static Options given;
  int first_file = 0;
  // A negative status means carry on; zero or above is an exit status, so 0 also ends the program
  // here.
  if (const int status = parse_command_line(tool, argc, argv, given, first_file); status >= 0) return status;
  DumpRun& run = given.setup.run;
  run.program = program;
  given.setup.output = given.shared[SharedOption::output];
  // Two lookups choose the writer: the format gives the row, the shape the entry within it. A
  // layout replaces this choice below.
  DumpWriter writer = formats[given.format].writers[given.setup.shape];
  if (given.layout) {
    static LayoutDump layout;
    const LayoutRequest request{given.layout, given.encoding, formats[given.format].real_field, given.record_size_given,
                                given.setup.fields_given};
    // The chosen format still counts with a layout, through real_field in the request. This takes
    // the place of place_fields, which runs when no layout is given.
    if (const int status = place_layout(program, request, layout, given.setup); status != exit_ok) return status;
    writer = dump_by_layout;
  } else if (const int status = place_fields(program, run); status != exit_ok) {
    return status;
  }
  // The remaining arguments are the files: with argc 5 and first_file 3, two names are passed on.
  // A count of zero means standard input.
  return dump_files(program, given.setup, writer, argv + first_file, argc - first_file);
}
