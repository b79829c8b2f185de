// SPDX-License-Identifier: MIT
// real48dump: lists the Real48 value of every record of data files, as text, CSV or JSON
// Lines, streaming each file in large blocks with constant memory.
#include <bit>
#include <charconv>
#include <cstring>
#include <string_view>

#include "host/data_files.h"
#include "real48/real48.h"
#include "tools/data_tool.h"
#include "tools/dump_lines.h"

namespace {

using namespace data_tool;
using namespace dump_lines;

constexpr std::string_view program = "real48dump";
constexpr std::string_view version_text = "real48dump " R48_VERSION "\n";
constexpr std::string_view help_text =
    "Usage: real48dump [OPTION]... [FILE]...\n"
    "List the Real48 value of every record of each FILE (standard input when there is\n"
    "none, or for -): record number, byte offset, the 6 bytes in hex, and the value.\n"
    "\n"
    "  --record-size=N    records of N bytes (default 6)\n"
    "  --field-offset=K   the Real48 is the 6 bytes at offset K of each record (default 0)\n"
    "  --format=FORM      legacy (17-column form, default), double (shortest text that reads\n"
    "                     back as the same double) or exact (exact decimal value)\n"
    "  --output=KIND      text (default), csv or jsonl\n"
    "  --skip=N           start at record N of each file\n"
    "  --count=M          at most M records of each file\n"
    "  --help             show this help and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "Exit status: 0 when every file was dumped whole; 1 when a file could not be read or\n"
    "ended in a short record; 64 for a bad command line.\n"
    "See real48dump(1).\n";

enum class Format { legacy, double_text, exact };
enum class Kind { text, csv, jsonl };

struct Options {
  std::uint64_t record_size = 6;
  std::uint64_t field_offset = 0;
  std::uint64_t skip = 0;
  std::uint64_t count = 0;
  bool has_count = false;
  Format format = Format::legacy;
  Kind kind = Kind::text;
  int files = 0;         // FILE arguments, gathered at argv[1 .. files]
  bool several = false;  // more than one file: name each
};

std::uint8_t input[(std::size_t{1} << 17) + 8];  // 8: room for an 8-byte load at the end

// The separator at p, then the value's text; p has 200 bytes of room.
template <Format format>
char* put_value(char* p, char separator, real48::Real48 x) {
  if constexpr (format == Format::legacy) {
    return put_legacy(p, separator, x);
  } else if constexpr (format == Format::double_text) {
    *p = separator;
    return std::to_chars(p + 1, p + 33, real48::real_to_double(x)).ptr;
  } else {
    *p = separator;
    return p + 1 + real48::exact_decimal(x, p + 1, real48::exact_decimal_max_length);
  }
}

// A file name as a JSON string's content: quote, backslash and control bytes escaped,
// bytes that are not UTF-8 as U+FFFD, so every line is valid JSON.
char* put_json_name(char* p, std::string_view name, std::size_t room) {
  char* const limit = p + room - 8;
  const auto* s = reinterpret_cast<const unsigned char*>(name.data());
  const std::size_t n = name.size();
  for (std::size_t i = 0; i < n && p < limit;) {
    const unsigned char c = s[i];
    if (c == '"' || c == '\\') {
      *p++ = '\\';
      *p++ = static_cast<char>(c);
      ++i;
    } else if (c < 32 || c == 127) {
      static const char digits[] = "0123456789abcdef";
      p = put_text(p, "\\u00");
      *p++ = digits[c >> 4];
      *p++ = digits[c & 15];
      ++i;
    } else if (c < 128) {
      *p++ = static_cast<char>(c);
      ++i;
    } else {
      const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
      bool valid = length != 0 && c < 0xF5 && i + length <= n;
      for (std::size_t k = 1; valid && k < length; ++k) valid = (s[i + k] & 0xC0) == 0x80;
      if (valid && length == 3) valid = !(c == 0xE0 && s[i + 1] < 0xA0) && !(c == 0xED && s[i + 1] >= 0xA0);
      if (valid && length == 4) valid = !(c == 0xF0 && s[i + 1] < 0x90) && !(c == 0xF4 && s[i + 1] >= 0x90);
      if (valid) {
        std::memcpy(p, s + i, length);
        p += length;
        i += length;
      } else {
        p = put_text(p, "\\ufffd");
        ++i;
      }
    }
  }
  return p;
}

// A file name as a CSV field: quoted when it holds a comma, quote, CR or LF.
char* put_csv_name(char* p, std::string_view name, std::size_t room) {
  if (name.find_first_of(",\"\r\n") == std::string_view::npos) return put_text(p, name.substr(0, room));
  char* const limit = p + room - 4;
  *p++ = '"';
  for (char c : name) {
    if (p >= limit) break;
    if (c == '"') *p++ = '"';
    *p++ = c;
  }
  *p++ = '"';
  return p;
}

// A file name as it goes into each line, made once per file: whole, each byte at most six
// bytes when escaped (\u00XX), with the quotes and separators around it.
constexpr std::size_t name_field_room = 6 * 4096 + 16;

class Dumper {
 public:
  explicit Dumper(const Options& options) : options_(options), out_(host::standard_output) {}

  Output& output() { return out_; }

  bool begin_file(std::string_view name) {
    char* p = name_field_;
    if (options_.several && name.size() < 4096) {
      if (options_.kind == Kind::text) {
        // Shown as in messages, so that no byte of a name can drive a terminal.
        p = put_text(p, "==> ");
        p += printable(name, p, 4 * name.size() + 8, name.size());
        p = put_text(p, " <==\n");
        out_.put(std::string_view(name_field_, static_cast<std::size_t>(p - name_field_)));
        p = name_field_;
      } else if (options_.kind == Kind::csv) {
        p = put_csv_name(p, name, 2 * name.size() + 4);
        *p++ = ',';
      } else {
        p = put_text(p, "\"file\":\"");
        p = put_json_name(p, name, 6 * name.size() + 8);
        p = put_text(p, "\",");
      }
    }
    name_length_ = static_cast<std::size_t>(p - name_field_);
    return out_.error() == 0;
  }

  // The most a line of this file takes.
  std::size_t line_room() const { return Output::line_room + name_length_; }

  template <Kind kind, Format format>
  bool record(const DecimalCounter& number, const DecimalCounter& offset, const std::uint8_t* bytes) {
    if (!out_.reserve_bytes(line_room())) return false;
    out_.advance(line<kind, format>(out_.cursor(), number, offset, bytes));
    return true;
  }

  // One line at p, which has room for it; returns its end.
  template <Kind kind, Format format>
  char* line(char* p, const DecimalCounter& number, const DecimalCounter& offset, const std::uint8_t* bytes) {
    const real48::Real48 x = load(bytes);
    switch (kind) {
      case Kind::text:
        p = put_number(p, number);
        *p++ = ' ';
        p = put_number(p, offset);
        *p++ = ' ';
        p = put_hex(p, bytes);
        p = put_value<format>(p, ' ', x);
        break;
      case Kind::csv:
        p = put_text(p, std::string_view(name_field_, name_length_));
        p = put_number(p, number);
        *p++ = ',';
        p = put_number(p, offset);
        *p++ = ',';
        p = put_hex(p, bytes);
        p = put_value<format>(p, ',', x);
        break;
      case Kind::jsonl:
        *p++ = '{';
        p = put_text(p, std::string_view(name_field_, name_length_));
        p = put_text(p, "\"record\":");
        p = put_number(p, number);
        p = put_text(p, ",\"offset\":");
        p = put_number(p, offset);
        p = put_text(p, ",\"bytes\":\"");
        p = put_hex(p, bytes);
        p = put_text(p, "\",\"value\":");
        p = put_value<format>(p, '"', x);
        p = put_text(p, "\"}");
        break;
    }
    *p++ = '\n';
    return p;
  }

 private:
  const Options& options_;
  Output out_;
  char name_field_[name_field_room];
  std::size_t name_length_ = 0;
};

void report_file_error(std::string_view name, int error) {
  report_name(program, name, {": ", host::error_text(error)});
}

enum class FileEnd { whole, failed, output_failed };

// A slice that starts past the end of the file is an error, as for od -j: the file is named.
FileEnd skipped_past_end(std::string_view name, std::uint64_t records, std::uint64_t skip) {
  char has[24], asked[24];
  const auto has_end = std::to_chars(has, has + 24, records).ptr;
  const auto asked_end = std::to_chars(asked, asked + 24, skip).ptr;
  report_name(program, name,
              {": cannot skip ", std::string_view(asked, static_cast<std::size_t>(asked_end - asked)),
               " records: it has ", std::string_view(has, static_cast<std::size_t>(has_end - has))});
  return FileEnd::failed;
}

// Lines made between two checks for room in the output (Output::reserve takes at most 128).
constexpr std::uint64_t batch = 64;
static_assert(legacy_text_line_room <= Output::line_room);

// Dumps the slice of one open file, in one of the forms.
template <Kind kind, Format format>
FileEnd dump_file_as(int fd, std::string_view name, const Options& options, Dumper& dumper,
                     Progress& progress) {
  const std::uint64_t size = options.record_size;
  const std::uint64_t field = options.field_offset;
  std::uint64_t number = options.skip;
  std::uint64_t start = number * size;  // of the record being collected
  std::uint64_t position = start;       // of the next byte read
  std::uint64_t dumped = 0;

  const host::FileFacts facts = host::descriptor_facts(fd);
  const bool sized = facts.error == 0 && facts.regular;
  if (sized && facts.size / size < number) return skipped_past_end(name, facts.size / size, number);
  std::uint64_t total = sized ? facts.size : 0;
  if (options.has_count && options.count <= (UINT64_MAX - start) / size) {
    const std::uint64_t slice_end = start + options.count * size;
    if (total == 0 || slice_end < total) total = slice_end;
  }
  progress.begin(name, total);
  if (!host::seek_forward(fd, start)) {
    for (std::uint64_t left = start; left > 0;) {
      const host::TransferCount r =
          host::read_some(fd, input, left < sizeof input - 8 ? left : sizeof input - 8);
      if (r.error != 0) {
        report_file_error(name, r.error);
        return FileEnd::failed;
      }
      if (r.count == 0) return skipped_past_end(name, (start - left) / size, number);
      left -= r.count;
    }
  }

  DecimalCounter number_text = make_counter(number), offset_text = make_counter(start);
  const DecimalCounter one = make_counter(1), record_size = make_counter(size);
  std::uint8_t value[8] = {};  // 8: put_hex reads a word
  while (!options.has_count || dumped < options.count) {
    // No read past the largest offset a file can have: the system refuses a read whose end
    // would lie beyond it (EINVAL) rather than ending the file there.
    const std::uint64_t room = static_cast<std::uint64_t>(INT64_MAX) - position;
    const host::TransferCount r =
        host::read_some(fd, input, room < sizeof input - 8 ? room : sizeof input - 8);
    if (r.error != 0) {
      report_file_error(name, r.error);
      return FileEnd::failed;
    }
    if (r.count == 0) {
      if (position == start) return FileEnd::whole;
      char at[24], got[24], want[24];
      const auto at_end = std::to_chars(at, at + 24, start).ptr;
      const auto got_end = std::to_chars(got, got + 24, position - start).ptr;
      const auto want_end = std::to_chars(want, want + 24, size).ptr;
      report_name(
          program, name,
          {": short last record at offset ", std::string_view(at, static_cast<std::size_t>(at_end - at)),
           ": ", std::string_view(got, static_cast<std::size_t>(got_end - got)), " of ",
           std::string_view(want, static_cast<std::size_t>(want_end - want)), " bytes"});
      return FileEnd::failed;
    }
    const std::uint64_t chunk_start = position;
    const std::uint64_t chunk_end = position + r.count;
    for (;;) {
      // Whole records in this block, in batches: the field read where it lies.
      while (start + field >= chunk_start && start + size <= chunk_end) {
        std::uint64_t n = (chunk_end - start) / size;
        if (n > batch) n = batch;
        if (options.has_count && n > options.count - dumped) n = options.count - dumped;
        const std::uint8_t* const base = input + (start + field - chunk_start);
        Output& out = dumper.output();
        const std::uint64_t fit = Output::capacity / dumper.line_room();
        if (n > fit) n = fit;
        if (!out.reserve_bytes(n * dumper.line_room())) return FileEnd::output_failed;
        // The cursor in a local: stores of text bytes would otherwise make the compiler
        // reload it for every line.
        char* p = out.cursor();
        if constexpr (kind == Kind::text && format == Format::legacy) {
          p = text_legacy_lines(p, base, size, n, number_text, offset_text);
        } else {
          for (std::uint64_t i = 0; i < n; ++i) {
            p = dumper.line<kind, format>(p, number_text, offset_text, base + i * size);
            add(number_text, one);
            add(offset_text, record_size);
          }
        }
        out.advance(p);
        number += n;
        start += n * size;
        dumped += n;
        if (options.has_count && dumped == options.count) return FileEnd::whole;
      }
      // A record that began in an earlier block: the part of the field in this one.
      const std::uint64_t first = start + field;
      const std::uint64_t low = first > chunk_start ? first : chunk_start;
      const std::uint64_t high = first + 6 < chunk_end ? first + 6 : chunk_end;
      if (low < high)
        std::memcpy(value + (low - first), input + (low - chunk_start), static_cast<std::size_t>(high - low));
      if (start + size > chunk_end) break;
      if (!dumper.record<kind, format>(number_text, offset_text, value)) return FileEnd::output_failed;
      ++number;
      start += size;
      add(number_text, one);
      add(offset_text, record_size);
      if (options.has_count && ++dumped == options.count) return FileEnd::whole;
    }
    position = chunk_end;
    progress.update(number - options.skip, position);
  }
  return FileEnd::whole;
}

template <Kind kind>
FileEnd dump_file_in(int fd, std::string_view name, const Options& options, Dumper& dumper,
                     Progress& progress) {
  switch (options.format) {
    case Format::legacy:
      return dump_file_as<kind, Format::legacy>(fd, name, options, dumper, progress);
    case Format::double_text:
      return dump_file_as<kind, Format::double_text>(fd, name, options, dumper, progress);
    case Format::exact:
      return dump_file_as<kind, Format::exact>(fd, name, options, dumper, progress);
  }
  return FileEnd::failed;
}

FileEnd dump_file(int fd, std::string_view name, const Options& options, Dumper& dumper, Progress& progress) {
  switch (options.kind) {
    case Kind::text:
      return dump_file_in<Kind::text>(fd, name, options, dumper, progress);
    case Kind::csv:
      return dump_file_in<Kind::csv>(fd, name, options, dumper, progress);
    case Kind::jsonl:
      return dump_file_in<Kind::jsonl>(fd, name, options, dumper, progress);
  }
  return FileEnd::failed;
}

bool parse_options(int argc, char** argv, Options& options, int& status) {
  bool files_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (is_file_operand(arg, files_only)) {
      argv[1 + options.files++] = argv[i];
      continue;
    }
    if (arg == "--") {
      files_only = true;
      continue;
    }
    if (arg == "--help") {
      status = show_text(program, help_text);
      return false;
    }
    if (arg == "--version") {
      status = show_text(program, version_text);
      return false;
    }
    std::optional<std::string_view> value;
    auto count_option = [&](std::uint64_t& target, std::uint64_t least) {
      const auto n = parse_count(*value);
      if (!n || *n < least) return false;
      target = *n;
      return true;
    };
    bool good = true;
    if ((value = option_value("--record-size", argc, argv, i))) {
      good = count_option(options.record_size, 1);
    } else if ((value = option_value("--field-offset", argc, argv, i))) {
      good = count_option(options.field_offset, 0);
    } else if ((value = option_value("--skip", argc, argv, i))) {
      good = count_option(options.skip, 0);
    } else if ((value = option_value("--count", argc, argv, i))) {
      good = count_option(options.count, 0);
      options.has_count = true;
    } else if ((value = option_value("--format", argc, argv, i))) {
      if (*value == "legacy")
        options.format = Format::legacy;
      else if (*value == "double")
        options.format = Format::double_text;
      else if (*value == "exact")
        options.format = Format::exact;
      else
        good = false;
    } else if ((value = option_value("--output", argc, argv, i))) {
      if (*value == "text")
        options.kind = Kind::text;
      else if (*value == "csv")
        options.kind = Kind::csv;
      else if (*value == "jsonl")
        options.kind = Kind::jsonl;
      else
        good = false;
    } else {
      status = usage_error(program, "unknown option", arg);
      return false;
    }
    if (!good) {
      status = usage_error(program, "bad value in", argv[i]);
      return false;
    }
  }
  if (options.field_offset > options.record_size || options.record_size - options.field_offset < 6) {
    report(program, {"the 6-byte field must lie inside the record: --field-offset + 6 must not exceed "
                     "--record-size (try 'real48dump --help')"});
    status = exit_usage;
    return false;
  }
  // Offsets of the slice stay within 64 bits.
  if (options.skip > static_cast<std::uint64_t>(INT64_MAX) / options.record_size) {
    status = usage_error(program, "--skip too large for the record size in", "--skip");
    return false;
  }
  options.several = options.files > 1;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  host::ignore_file_size_signal();
  static Options options;
  int status = exit_ok;
  if (!parse_options(argc, argv, options, status)) return status;

  static Dumper dumper(options);
  if (options.kind == Kind::csv)
    dumper.output().put(options.several ? "file,record,offset,bytes,value\n" : "record,offset,bytes,value\n");
  // On a terminal the dump's own lines show how far it has come.
  Progress progress(program, !host::is_terminal(host::standard_output));

  // Returns false when standard output failed: nothing more can be shown.
  auto dump_one = [&](const char* name) {
    const bool from_stdin = std::string_view(name) == "-";
    const host::DescriptorResult opened =
        from_stdin ? host::DescriptorResult{host::standard_input, 0} : host::open_for_reading(name);
    if (opened.error != 0) {
      report_file_error(name, opened.error);
      status = exit_failure;
      return true;
    }
    if (!dumper.begin_file(name)) return false;
    const FileEnd end = dump_file(opened.fd, name, options, dumper, progress);
    if (!from_stdin) host::close_descriptor(opened.fd);
    if (end == FileEnd::output_failed) return false;
    if (end == FileEnd::failed) status = exit_failure;
    return true;
  };

  bool output_alive = true;
  if (options.files == 0) {
    output_alive = dump_one("-");
  } else {
    for (int i = 1; i <= options.files && output_alive; ++i) output_alive = dump_one(argv[i]);
  }
  progress.clear();
  if (output_alive && dumper.output().flush()) return status;
  report(program, {"standard output: ", host::error_text(dumper.output().error())});
  return exit_failure;
}
