// SPDX-License-Identifier: MIT
// real48pack: reads numbers as text, one a line, and writes their 6-byte Real48 records in
// order, to a file that is replaced only when every line converted, or to standard output.
#include <string_view>

#include "datafile/datafile.h"
#include "host/data_files.h"
#include "host/standard_descriptors.h"
#include "tools/version_text.h"

namespace {

using namespace datafile;

constexpr std::string_view program = "real48pack";

// The parse modes: name, help line and converter together; the option parser, the dispatch
// and --help read this table.
struct Mode {
  Choice choice;
  Converter convert;
  records::Real48Parse real48_field;  // a real48 field of --layout
};
constexpr Mode modes[] = {
    {{"legacy", "as real48write converts (default)"}, convert_legacy, records::Real48Parse::legacy},
    {{"double", "the nearest IEEE double, rounded to Real48"}, convert_double, records::Real48Parse::nearest_double},
};
constexpr auto mode_choices = choices_of(modes);

// The options before the line shapes' (one each, from line_shapes: the rows --layout reads),
// and after them.
enum Option : std::size_t { parse, shapes };
constexpr OptionSpec options_before_shapes[] = {
    {"parse", 'p', "HOW", "how a number's text converts:", mode_choices},
};
enum OptionAfterShapes : std::size_t { layout = shapes + shape_option_count, encoding };
constexpr OptionSpec options_after_shapes[] = {
    {"layout", 0, "FIELDS",
     "whole records: rows of CSV (the default), TSV or\n"
     "JSON Lines whose header or keys name the fields of\n"
     "FIELDS (@FILE reads it from FILE; see real48-layout(5))"},
    {"encoding", 0, "NAME",
     "the text fields' encoding (default CP437; any name\n"
     "that iconv knows)"},
};
constexpr auto options = with_shape_options(options_before_shapes, options_after_shapes);

constexpr Tool tool = {
    program,
    "Usage: real48pack [OPTION]... [FILE]...\n"
    "Read numbers as text, one a line, from each FILE (standard input when there\n"
    "is none, or for -) and write their 6-byte Real48 records in order: to -o FILE,\n"
    "replaced only when every line converted, or to standard output, which must\n"
    "not be a terminal.\n",
    "Blank lines are skipped; blanks around the number are allowed, other text\n"
    "is not.\n"
    "Exit status: 0 when every line converted and was written; 1 for a line that\n"
    "is not a number or out of range, a file that could not be read or written;\n"
    "64 for a bad command line; 74 when this help or the version could not be\n"
    "written.\n"
    "See real48pack(1).\n",
    R48_VERSION_TEXT("real48pack"),
    std::span<const OptionSpec>(options),
};

struct Options final : OptionTaker {
  std::size_t mode = 0;
  const char* layout = nullptr;
  const char* encoding = "CP437";
  std::size_t shape = shape_named("csv");
  bool shape_given = false;

  bool take(std::size_t option, const char* value, std::size_t choice) override {
    if (option >= Option::shapes && option < OptionAfterShapes::layout) {
      shape = shape_of_option(option - Option::shapes);
      shape_given = true;
    }
    if (option == Option::parse) mode = choice;
    if (option == OptionAfterShapes::layout) layout = value;
    if (option == OptionAfterShapes::encoding) encoding = value;
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  host::reserve_standard_descriptors();
  host::ignore_file_size_signal();
  static Options given;
  int first_file = 0;
  if (const int status = parse_command_line(tool, argc, argv, given, first_file); status >= 0) return status;
  static PackLayout layout;
  if (given.layout) {
    if (const int status = read_pack_layout(program, given.layout, given.encoding, layout); status != exit_ok)
      return status;
    layout.real48_parse = modes[given.mode].real48_field;
    layout.shape = given.shape;
  } else if (given.shape_given) {
    return usage_error(program, "a line shape needs", "--layout");
  }
  const PackSetup setup{modes[given.mode].convert, given.shared[SharedOption::output], given.layout ? &layout : nullptr};
  return pack_files(program, setup, argv + first_file, argc - first_file);
}
