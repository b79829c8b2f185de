// SPDX-License-Identifier: MIT
// real48dump's run over its files: see dump_run.h.
#include "datafile/dump_run.h"

#include <cerrno>

#include "datafile/command_line.h"
#include "datafile/inputs.h"
#include "datafile/layout_dump.h"
#include "datafile/names.h"
#include "host/data_files.h"

namespace datafile {
namespace {

// Whether the file at path is one of the inputs (standard input when there are none); then
// a message and exit_failure.
int check_not_an_input(std::string_view program, const char* path, char** files, int count) {
  const host::FileFacts output = host::file_facts(path);
  if (!output.regular) return exit_ok;
  for (int i = 0; i < count || (count == 0 && i == 0); ++i) {
    const char* name = count == 0 ? "-" : files[i];
    const bool from_stdin = std::string_view(name) == "-";
    const host::FileFacts input =
        from_stdin ? host::descriptor_facts(host::standard_input) : host::file_facts(name);
    if (same_regular_file(input, output)) return input_is_output(program, name);
  }
  return exit_ok;
}

// A descriptor named by -o, written as it stands: exit_ok, or exit_failure when it is not open.
int use_descriptor(std::string_view program, const char* name, int given, int& fd) {
  if (!host::is_open(given)) {
    report_name(program, name, {": ", host::error_text(EBADF)});
    return exit_failure;
  }
  fd = given;
  return exit_ok;
}

// Where the lines go: standard output, a descriptor named as one (named_descriptor), or
// -o FILE written directly (it is text): exit_ok or the status after a message. `owned`: a
// descriptor opened here, closed at the end.
int open_output(std::string_view program, const char* name, char** files, int count, int& fd, bool& owned) {
  fd = host::standard_output;
  owned = false;
  if (!name) return exit_ok;
  if (const int given = named_descriptor(name); given >= 0) return use_descriptor(program, name, given, fd);
  static char path[4096];
  const host::OutputName resolved = host::resolve_output_name(name, path, sizeof path);
  if (const int status = check_output_name(program, name, resolved); status != exit_ok) return status;
  if (resolved.leads_to == host::NameLeadsTo::descriptor)
    return use_descriptor(program, name, resolved.descriptor, fd);
  if (const int status = check_not_an_input(program, path, files, count); status != exit_ok) return status;
  const host::DescriptorResult opened = host::create_for_writing(path);
  if (opened.error != 0) {
    report_name(program, name, {": ", host::error_text(opened.error)});
    return exit_failure;
  }
  fd = opened.fd;
  owned = true;
  return exit_ok;
}

// One run: the options, the output, and the status so far.
struct Run {
  std::string_view program;
  const DumpSetup& given;
  Output& out;
  Progress& progress;
  DumpWriter dump;
  bool named;
  host::FileFacts output;  // where the lines go
  int status = exit_ok;
};

// Dumps one file; false when the output failed: nothing more can be shown.
bool dump_one(Run& run, const char* name) {
  static char field[name_field_room(4096)];
  const std::optional<Input> input = open_input(run.program, name, run.output);
  if (!input) {
    run.status = exit_failure;
    return true;
  }
  // A name that opened fits the field's room: the system takes no longer path.
  std::string_view line_name;
  if (run.named) {
    const LineShape& shape = line_shapes[run.given.shape];
    run.out.put(name_line(shape, name, field));  // shown as in messages: no byte drives a terminal
    line_name = name_column(shape, name, field);
  }
  const SliceEnd end = run.dump(input->fd, name, line_name, run.given.run, run.out, run.progress);
  close_input(*input);
  if (end == SliceEnd::failed) run.status = exit_failure;
  return end != SliceEnd::stopped && run.out.error() == 0;
}

// The end of the run: the output flushed, closed when it was opened here, its failure
// reported.
int finish(const Run& run, bool alive, int fd, bool owned) {
  int error = alive && run.out.flush() ? 0 : run.out.error();
  if (owned) {
    const int closed = host::close_descriptor(fd);
    if (error == 0) error = closed;
  }
  if (error == 0) return run.status;
  if (fd == host::standard_output) return lost_output(run.program, error);
  report_name(run.program, run.given.output, {": ", host::error_text(error)});
  return exit_failure;
}

}  // namespace

bool add_fields(DumpSetup& setup, std::string_view list) {
  DumpRun& run = setup.run;
  if (!setup.fields_given) run.field_count = 0;
  setup.fields_given = true;
  for (;;) {
    const std::size_t comma = list.find(',');
    const auto k = parse_count(list.substr(0, comma));
    if (!k || run.field_count == max_fields) return false;
    run.fields[run.field_count++] = *k;
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

// The fields' span in the record, checked: exit_ok or a usage error.
int place_fields(std::string_view program, DumpRun& run) {
  std::uint64_t low = run.fields[0], high = run.fields[0];
  for (std::size_t k = 0; k < run.field_count; ++k) {
    const std::uint64_t field = run.fields[k];
    if (field > run.slice.record_size || run.slice.record_size - field < 6) {
      report(program, {"the 6-byte field must lie inside the record: --field-offset + 6 must not exceed "
                       "--record-size (try '",
                       program, " --help')"});
      return exit_usage;
    }
    low = field < low ? field : low;
    high = field > high ? field : high;
  }
  if (high - low + 6 > max_span) return usage_error(program, "fields too far apart for", "--field-offset");
  run.slice.span_start = low;
  run.slice.span_length = static_cast<std::size_t>(high - low + 6);
  // Offsets of the slice stay within 64 bits.
  if (run.slice.skip_bytes > static_cast<std::uint64_t>(INT64_MAX) ||
      run.slice.skip > (static_cast<std::uint64_t>(INT64_MAX) - run.slice.skip_bytes) / run.slice.record_size)
    return usage_error(program, "--skip too large for the record size in", "--skip");
  return exit_ok;
}

int dump_files(std::string_view program, const DumpSetup& setup, DumpWriter writer, char** files, int count) {
  int fd = host::standard_output;
  bool owned = false;
  if (const int status = open_output(program, setup.output, files, count, fd, owned); status != exit_ok)
    return status;
  static Output out(fd);
  out.set_descriptor(fd);
  const bool named = setup.names == Names::always || (setup.names == Names::several && count > 1);
  static char header[64 * (max_fields + 3)];
  const LineShape& shape = line_shapes[setup.shape];
  if (setup.header && setup.run.layout)
    out.put(header_of_layout(shape, *setup.run.layout, named));
  else if (setup.header)
    out.put(header_line(shape, named, setup.run.field_count, header));
  // On a terminal the dump's own lines show how far it has come.
  Progress progress(program, !host::is_terminal(fd));
  Run run{program, setup, out, progress, writer, named, host::descriptor_facts(fd)};
  bool alive = count > 0 || dump_one(run, "-");
  for (int i = 0; i < count && alive; ++i) alive = dump_one(run, files[i]);
  progress.clear();
  return finish(run, alive, fd, owned);
}

}  // namespace datafile
