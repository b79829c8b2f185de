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

enum class Option : std::size_t { output, parse };
constexpr OptionSpec options[] = {
    {"output", 'o', "FILE",
     "write to FILE, replaced only when every line converted\n"
     "(default: standard output, which must not be a\n"
     "terminal; also for -)"},
    {"parse", 'p', "HOW", "how a number's text converts:", mode_choices},
};

constexpr Tool tool = {
    program,
    "Usage: real48pack [OPTION]... [FILE]...\n"
    "Read numbers as text, one a line, from each FILE (standard input when there\n"
    "is none, or for -) and write their 6-byte Real48 records in order.\n",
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
  const char* output = nullptr;

  bool take(std::size_t option, const char* value, std::size_t choice) override {
    if (static_cast<Option>(option) == Option::parse) mode = choice;
    if (static_cast<Option>(option) == Option::output) output = value;
    return static_cast<Option>(option) != Option::output || *value != '\0';
  }
};

// Ends a run that could not go on: the output as it was, or the records before a bad line on
// a descriptor; exit_failure.
int give_up(Target& target, Packer& packer, bool output_failed, const char* shown_output) {
  if (output_failed) report_name(program, shown_output, {": ", host::error_text(packer.output().error())});
  if (!output_failed && target.inherited) packer.output().flush();  // the records before the bad line
  discard_target(target);
  return exit_failure;
}

}  // namespace

int main(int argc, char** argv) {
  host::reserve_standard_descriptors();
  host::ignore_file_size_signal();
  static Options given;
  int first_file = 0;
  if (const int status = parse_command_line(tool, argc, argv, given, first_file); status >= 0) return status;

  static Target target;
  const char* const output = given.output ? given.output : "-";
  if (const int opened = open_target(program, output, target); opened != exit_ok) {
    discard_target(target);
    return opened;
  }
  static Packer packer(program, modes[given.mode].convert, target.fd);

  bool ok = true;
  auto pack_one = [&](const char* name) {
    const bool from_stdin = std::string_view(name) == "-";
    const host::DescriptorResult opened =
        from_stdin ? host::DescriptorResult{host::standard_input, 0} : host::open_for_reading(name);
    if (opened.error != 0) {
      report_name(program, name, {": ", host::error_text(opened.error)});
      return false;
    }
    // Through a descriptor the records would go into the file being read (-o FILE is a new
    // file until the end).
    if (target.inherited &&
        same_regular_file(host::descriptor_facts(opened.fd), host::descriptor_facts(target.fd))) {
      report_name(program, name, {": input file is output file"});
      if (!from_stdin) host::close_descriptor(opened.fd);
      return false;
    }
    const bool packed = packer.pack_file(opened.fd, name);
    if (!from_stdin) host::close_descriptor(opened.fd);
    return packed;
  };
  if (first_file == argc) ok = pack_one("-");
  for (int i = first_file; i < argc && ok; ++i) ok = pack_one(argv[i]);
  packer.finish_progress();

  const char* shown_output = given.output ? given.output : "standard output";
  if (!ok) return give_up(target, packer, packer.output().error() != 0, shown_output);
  if (const int e = finish_target(target, packer.output()); e != 0) {
    report_name(program, shown_output, {": ", host::error_text(e)});
    discard_target(target);
    return exit_failure;
  }
  return exit_ok;
}
