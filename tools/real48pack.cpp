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
};
constexpr Mode modes[] = {
    {{"legacy", "as real48write converts (default)"}, convert_legacy},
    {{"double", "the nearest IEEE double, rounded to Real48"}, convert_double},
};
constexpr auto mode_choices = choices_of(modes);

constexpr OptionSpec options[] = {
    {"parse", 'p', "HOW", "how a number's text converts:", mode_choices},
};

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
    options,
};

struct Options final : OptionTaker {
  std::size_t mode = 0;

  bool take(std::size_t, const char*, std::size_t choice) override {
    mode = choice;  // --parse, the one option of its own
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
  const PackSetup setup{modes[given.mode].convert, given.shared.output};
  return pack_files(program, setup, argv + first_file, argc - first_file);
}
