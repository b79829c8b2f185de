// SPDX-License-Identifier: MIT
// real48dump: lists the Real48 value of every record of data files, as text, CSV or JSON
// Lines, streaming each file in large blocks with constant memory.
#include <string_view>

#include "datafile/datafile.h"
#include "host/data_files.h"
#include "tools/version_text.h"

namespace {

using namespace datafile;

constexpr std::string_view program = "real48dump";

// The value forms: name, help line and writer together; the option parser, the dispatch and
// --help read this table.
struct Format {
  Choice choice;
  const DumpWriter* writers;  // one per Shape
};
constexpr Format formats[] = {
    {{"legacy", "the 17-column form of real48read (default)"}, writers_of<LegacyValue>},
    {{"double", "the shortest text of the same double (a JSON number)"}, writers_of<DoubleValue>},
    {{"exact", "the exact decimal value"}, writers_of<ExactValue>},
};
constexpr auto format_choices = choices_of(formats);

enum Option : std::size_t {
  record_size,
  field_offset,
  format,
  csv,
  jsonl,
  with_name,
  no_name,
  skip,
  count,
  output
};
constexpr OptionSpec options[] = {
    {"record-size", 'r', "N", "records of N bytes (default 6)"},
    {"field-offset", 'k', "K",
     "the value is the 6 bytes at offset K of each record (default 0);\n"
     "several -k (or K,K,...) give one value column each"},
    {"format", 'f', "FORM", "the value's form:", format_choices},
    {"csv", 0, "", "CSV lines with a header line (text lines when neither)"},
    {"jsonl", 0, "", "JSON Lines, one object per record"},
    {"with-filename", 'H', "", "a file column (CSV, JSON) or header line (text) also for one file"},
    {"no-filename", 0, "", "never a file column or header line"},
    {"skip", 's', "N", "start at record N of each file"},
    {"count", 'n', "N",
     "at most N records of each file (N: digits or 0x hex, and K M G\n"
     "(1024-based) or KB MB GB (1000-based))"},
    {"output", 'o', "FILE", "write the lines to FILE (default: standard output, also for -)"},
};

constexpr Tool tool = {
    program,
    "Usage: real48dump [OPTION]... [FILE]...\n"
    "List the Real48 value of every record of each FILE (standard input when there is\n"
    "none, or for -): record number, byte offset, the 6 bytes in hex, and the value.\n",
    "Exit status: 0 when every file was dumped whole; 1 when a file could not be read, ended\n"
    "in a short record or has fewer records than --skip, or the output could not be written;\n"
    "64 for a bad command line.\n"
    "See real48dump(1).\n",
    R48_VERSION_TEXT("real48dump"),
    options,
};

enum class Names : std::uint8_t { several, always, never };

struct Options final : OptionTaker {
  DumpRun run;
  bool fields_given = false;
  std::size_t format = 0;
  Shape shape = Shape::text;
  Names names = Names::several;
  const char* output = nullptr;

  bool take(std::size_t option, const char* value, std::size_t choice) override {
    switch (static_cast<Option>(option)) {
      case Option::record_size:
        return count_value(value, run.slice.record_size) && run.slice.record_size > 0;
      case Option::field_offset:
        return add_fields(value);
      case Option::format:
        format = choice;
        return true;
      case Option::csv:
        shape = Shape::csv;
        return true;
      case Option::jsonl:
        shape = Shape::jsonl;
        return true;
      case Option::with_name:
        names = Names::always;
        return true;
      case Option::no_name:
        names = Names::never;
        return true;
      case Option::skip:
        return count_value(value, run.slice.skip);
      case Option::count:
        run.slice.has_count = true;
        return count_value(value, run.slice.count);
      case Option::output:
        output = value;
        return *value != '\0';
    }
    return false;
  }

  static bool count_value(const char* value, std::uint64_t& target) {
    const auto n = parse_count(value);
    if (n) target = *n;
    return n.has_value();
  }

  // K or K,K,...: added to the fields given before (the default 0 only when none is given).
  bool add_fields(std::string_view list) {
    if (!fields_given) run.field_count = 0;
    fields_given = true;
    for (;;) {
      const std::size_t comma = list.find(',');
      const auto k = parse_count(list.substr(0, comma));
      if (!k || run.field_count == max_fields) return false;
      run.fields[run.field_count++] = *k;
      if (comma == std::string_view::npos) return true;
      list.remove_prefix(comma + 1);
    }
  }
};

// The fields' span in the record, checked: exit_ok or a usage error.
int place_fields(DumpRun& run) {
  std::uint64_t low = run.fields[0], high = run.fields[0];
  for (std::size_t k = 0; k < run.field_count; ++k) {
    const std::uint64_t field = run.fields[k];
    if (field > run.slice.record_size || run.slice.record_size - field < 6) {
      report(program, {"the 6-byte field must lie inside the record: --field-offset + 6 must not exceed "
                       "--record-size (try 'real48dump --help')"});
      return exit_usage;
    }
    low = field < low ? field : low;
    high = field > high ? field : high;
  }
  if (high - low + 6 > max_span) return usage_error(program, "fields too far apart for", "--field-offset");
  run.slice.span_start = low;
  run.slice.span_length = static_cast<std::size_t>(high - low + 6);
  // Offsets of the slice stay within 64 bits.
  if (run.slice.skip > static_cast<std::uint64_t>(INT64_MAX) / run.slice.record_size)
    return usage_error(program, "--skip too large for the record size in", "--skip");
  return exit_ok;
}

// The CSV header: file, record, offset, bytes and value (bytes1.. and value1.. for several).
void put_csv_header(Output& out, const DumpRun& run, bool named) {
  out.put(named ? "file,record,offset" : "record,offset");
  for (const std::string_view column : {std::string_view("bytes"), std::string_view("value")}) {
    for (std::size_t k = 0; k < run.field_count; ++k) {
      out.put(",");
      out.put(column);
      char number[24];
      if (run.field_count > 1) out.put(decimal(k + 1, number));
    }
  }
  out.put("\n");
}

// The name as each line of a file carries it (CSV, JSON), or the text's header line, which
// goes out at once; the field's text is made in `field`.
std::string_view name_field(std::string_view name, Shape shape, Output& out, char* field) {
  char* p = field;
  if (shape == Shape::text) {
    // Shown as in messages, so that no byte of a name can drive a terminal.
    p = put_text(p, "==> ");
    p += printable(name, p, 4 * name.size() + 8, name.size());
    out.put(std::string_view(field, static_cast<std::size_t>(put_text(p, " <==\n") - field)));
    return {};
  }
  if (shape == Shape::csv) {
    p = put_csv_name(p, name);
    *p++ = ',';
  } else {
    p = put_json_name(put_text(p, "\"file\":\""), name);
    p = put_text(p, "\",");
  }
  return std::string_view(field, static_cast<std::size_t>(p - field));
}

// Where the lines go: standard output, or -o FILE written directly (it is text): exit_ok or
// the status after a message.
int open_output(const char* name, int& fd) {
  fd = host::standard_output;
  if (!name || std::string_view(name) == "-") return exit_ok;
  const host::DescriptorResult opened = host::create_for_writing(name);
  if (opened.error != 0) {
    report_name(program, name, {": ", host::error_text(opened.error)});
    return exit_failure;
  }
  fd = opened.fd;
  return exit_ok;
}

// One run: the options, the output, and the status so far.
struct Run {
  const Options& given;
  Output& out;
  Progress& progress;
  DumpWriter dump;
  bool named;
  int status = exit_ok;
};

// Dumps one file; false when the output failed: nothing more can be shown.
bool dump_one(Run& run, const char* name) {
  static char field[name_field_room(4096)];
  const bool from_stdin = std::string_view(name) == "-";
  const host::DescriptorResult opened =
      from_stdin ? host::DescriptorResult{host::standard_input, 0} : host::open_for_reading(name);
  if (opened.error != 0) {
    report_name(program, name, {": ", host::error_text(opened.error)});
    run.status = exit_failure;
    return true;
  }
  // A name that opened fits the field's room: the system takes no longer path.
  const std::string_view line_name =
      run.named ? name_field(name, run.given.shape, run.out, field) : std::string_view{};
  const SliceEnd end = run.dump(opened.fd, name, line_name, run.given.run, run.out, run.progress);
  if (!from_stdin) host::close_descriptor(opened.fd);
  if (end == SliceEnd::failed) run.status = exit_failure;
  return end != SliceEnd::stopped && run.out.error() == 0;
}

// The end of the run: the output flushed and closed, its failure reported.
int finish(const Run& run, bool alive, int fd) {
  int error = alive && run.out.flush() ? 0 : run.out.error();
  if (fd != host::standard_output) {
    const int closed = host::close_descriptor(fd);
    if (error == 0) error = closed;
  }
  if (error == 0) return run.status;
  if (fd == host::standard_output) return lost_output(program, error);
  report_name(program, run.given.output, {": ", host::error_text(error)});
  return exit_failure;
}

}  // namespace

int main(int argc, char** argv) {
  host::ignore_file_size_signal();
  static Options given;
  int first_file = 0;
  if (const int status = parse_command_line(tool, argc, argv, given, first_file); status >= 0) return status;
  if (const int status = place_fields(given.run); status != exit_ok) return status;
  given.run.program = program;
  int fd = host::standard_output;
  if (const int status = open_output(given.output, fd); status != exit_ok) return status;

  static Output out(fd);
  const int files = argc - first_file;
  const bool named = given.names == Names::always || (given.names == Names::several && files > 1);
  if (given.shape == Shape::csv) put_csv_header(out, given.run, named);
  // On a terminal the dump's own lines show how far it has come.
  Progress progress(program, !host::is_terminal(fd));
  Run run{given, out, progress, formats[given.format].writers[static_cast<std::size_t>(given.shape)], named};

  bool alive = files > 0 || dump_one(run, "-");
  for (int i = first_file; i < argc && alive; ++i) alive = dump_one(run, argv[i]);
  progress.clear();
  return finish(run, alive, fd);
}
