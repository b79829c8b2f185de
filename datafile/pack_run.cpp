// SPDX-License-Identifier: MIT
// real48pack's run over its files: see pack_run.h.
#include "datafile/pack_run.h"

#include "datafile/command_line.h"
#include "datafile/inputs.h"
#include "datafile/layout_pack.h"
#include "datafile/pack.h"
#include "host/data_files.h"

namespace datafile {
namespace {

// Ends a run that could not go on: the output as it was, or the records before a bad line on
// a descriptor; exit_failure.
template <typename AnyPacker>
int give_up(std::string_view program, Target& target, AnyPacker& packer, const char* shown_output) {
  const bool output_failed = packer.output().error() != 0;
  if (output_failed) report_name(program, shown_output, {": ", host::error_text(packer.output().error())});
  if (!output_failed && target.inherited) packer.output().flush();  // the records before the bad line
  discard_target(target);
  return exit_failure;
}

// Every file packed in order into the open target by packer (numbers a line, or rows by a
// layout): the exit status.
template <typename AnyPacker>
int pack_into(std::string_view program, const PackSetup& setup, Target& target, AnyPacker& packer, char** files,
              int count) {
  // Through a descriptor the records would go into a file being read (-o FILE is a new file
  // until the end, never one of the inputs).
  const host::FileFacts output = host::descriptor_facts(target.fd);
  const auto pack_one = [&](const char* name) {
    const std::optional<Input> input = open_input(program, name, output);
    if (!input) return false;
    const bool packed = packer.pack_file(input->fd, name);
    close_input(*input);
    return packed;
  };
  bool ok = count > 0 || pack_one("-");
  for (int i = 0; i < count && ok; ++i) ok = pack_one(files[i]);
  packer.finish_progress();

  const char* shown_output = setup.output ? setup.output : "standard output";
  if (!ok) return give_up(program, target, packer, shown_output);
  if (const int e = finish_target(target, packer.output()); e != 0) {
    report_name(program, shown_output, {": ", host::error_text(e)});
    discard_target(target);
    return exit_failure;
  }
  return exit_ok;
}

}  // namespace

int pack_files(std::string_view program, const PackSetup& setup, char** files, int count) {
  static Target target;
  if (const int opened = open_target(program, setup.output ? setup.output : "-", target); opened != exit_ok) {
    discard_target(target);
    return opened;
  }
  if (setup.layout) {
    static LayoutPacker packer(program, *setup.layout, target.fd);
    return pack_into(program, setup, target, packer, files, count);
  }
  static Packer packer(program, setup.convert, target.fd);
  return pack_into(program, setup, target, packer, files, count);
}

}  // namespace datafile
