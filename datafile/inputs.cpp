// SPDX-License-Identifier: MIT
// One input file of a data tool: see inputs.h.
#include "datafile/inputs.h"

#include "datafile/command_line.h"

namespace datafile {

// Opens an input by name or takes standard input, then compares the open descriptor's facts with
// the output's, so a caller gets either a readable descriptor to hand to close_input or nullopt
// with nothing left to close.
std::optional<Input> open_input(std::string_view program, const char* name, const host::FileFacts& output) {
  const bool from_stdin = std::string_view(name) == "-";
  const host::DescriptorResult opened =
      from_stdin ? host::DescriptorResult{host::standard_input, 0} : host::open_for_reading(name);
  if (opened.error != 0) {
    report_name(program, name, {": ", host::error_text(opened.error)});
    return std::nullopt;
  }
  const Input input{opened.fd, !from_stdin};
  // Asked of the descriptor, not the name, so a link or redirected standard input is caught too.
  if (same_regular_file(host::descriptor_facts(opened.fd), output)) {
    close_input(input);
    input_is_output(program, name);
    return std::nullopt;
  }
  return input;
}

void close_input(const Input& input) {
  // Standard input has owned false and stays open.
  if (input.owned) host::close_descriptor(input.fd);
}

// open_input drops this status; check_not_an_input returns it before the output is created.
int input_is_output(std::string_view program, std::string_view name) {
  report_name(program, name, {": input file is output file"});
  return exit_failure;
}

}  // namespace datafile
