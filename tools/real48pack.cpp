// SPDX-License-Identifier: MIT
// real48pack: reads numbers as text, one a line, and writes their 6-byte Real48 records in
// order, to a file that is replaced only when every line converted, or to standard output.
#include <charconv>
#include <cstring>
#include <string_view>
#include <system_error>

#include "host/data_files.h"
#include "real48/real48.h"
#include "tools/data_tool.h"

namespace {

using namespace data_tool;

constexpr std::string_view program = "real48pack";
constexpr std::string_view version_text = "real48pack " R48_VERSION "\n";
constexpr std::string_view help_text =
    "Usage: real48pack [OPTION]... [FILE]...\n"
    "Read numbers as text, one a line, from each FILE (standard input when there is none,\n"
    "or for -) and write their 6-byte Real48 records in order.\n"
    "\n"
    "  -o FILE          write to FILE, replaced only when every line converted (default:\n"
    "                   standard output, which must not be a terminal)\n"
    "  --parse=HOW      legacy (as real48write converts, default) or double (the nearest\n"
    "                   IEEE double, then rounded to Real48)\n"
    "  --help           show this help and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "Blank lines are skipped; blanks around the number are allowed, other text is not.\n"
    "Exit status: 0 when every line converted and was written; 1 for a line that is not a\n"
    "number or out of range, a file that could not be read or written; 64 for a bad\n"
    "command line.\n"
    "See real48pack(1).\n";

enum class Parse { legacy, double_text };

struct Options {
  Parse parse = Parse::legacy;
  const char* output = nullptr;
  int files = 0;  // FILE arguments, gathered at argv[1 .. files]
};

// The longest number taken whole, as for the console's stream input.
constexpr std::size_t max_number = 4096;

std::uint8_t input[std::size_t{1} << 20];

// [sign] (digits [. digits] | . digits) [e [sign] (digits | $ hexdigits)]: the syntax of
// parse_real, limits not checked, to tell "out of range" from "not a number".
bool has_number_syntax(const std::uint8_t* t, std::size_t n) {
  std::size_t i = 0;
  auto digits = [&](bool hex) {
    const std::size_t from = i;
    while (i < n && ((t[i] >= '0' && t[i] <= '9') ||
                     (hex && ((t[i] >= 'a' && t[i] <= 'f') || (t[i] >= 'A' && t[i] <= 'F')))))
      ++i;
    return i - from;
  };
  if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
  const std::size_t integer = digits(false);
  if (i < n && t[i] == '.') {
    ++i;
    digits(false);
  } else if (integer == 0) {
    return false;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    if (i < n && t[i] == '$') {
      ++i;
      if (digits(true) == 0) return false;
    } else if (digits(false) == 0) {
      return false;
    }
  }
  return i == n;
}

// Whether a decimal text that a double cannot hold is below one (it underflowed) rather
// than above (it overflowed): the place of its first non-zero digit plus its exponent.
bool decimal_is_tiny(const char* t, std::size_t n) {
  std::size_t i = (n > 0 && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
  std::int64_t place = 0;
  bool seen = false, after_point = false;
  for (; i < n && ((t[i] >= '0' && t[i] <= '9') || t[i] == '.'); ++i) {
    if (t[i] == '.') {
      after_point = true;
    } else if (!seen && t[i] == '0') {
      if (after_point) --place;
    } else {
      if (!after_point && place < (std::int64_t{1} << 40)) ++place;
      seen = true;
    }
  }
  std::int64_t exponent = 0;
  bool negative = false;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    for (; i < n && t[i] >= '0' && t[i] <= '9'; ++i)
      if (exponent < (std::int64_t{1} << 40)) exponent = exponent * 10 + (t[i] - '0');
  }
  return place + (negative ? -exponent : exponent) < 0;
}

enum class Verdict { value, not_a_number, out_of_range };

Verdict convert_legacy(const std::uint8_t* t, std::size_t n, real48::Real48& value) {
  const auto parsed = real48::parse_real(t, n);
  if (parsed && parsed->unconsumed == 0) {
    value = parsed->value;
    return Verdict::value;
  }
  return !parsed && has_number_syntax(t, n) ? Verdict::out_of_range : Verdict::not_a_number;
}

Verdict convert_double(const std::uint8_t* bytes, std::size_t n, real48::Real48& value) {
  const char* t = reinterpret_cast<const char*>(bytes);
  const char* const end = t + n;
  // std::from_chars takes no "+", strtod and its users do; a sign after it is still an error.
  const char* first = (n > 1 && t[0] == '+' && t[1] != '-' && t[1] != '+') ? t + 1 : t;
  double d = 0;
  const std::from_chars_result r = std::from_chars(first, end, d);
  if (r.ptr != end || r.ec == std::errc::invalid_argument) return Verdict::not_a_number;
  if (r.ec == std::errc::result_out_of_range) {
    if (!decimal_is_tiny(t, n)) return Verdict::out_of_range;
    value = real48::Real48{};  // below the smallest double: far below 2^-128
    return Verdict::value;
  }
  if (d != d) return Verdict::not_a_number;  // "nan"
  const auto converted = real48::real_from_double(d);
  if (!converted) return Verdict::out_of_range;
  value = *converted;
  return Verdict::value;
}

// One line at a time from the bytes of a file, with constant memory: the number (at most
// max_number bytes are kept), whether other text follows it, and the line's first bytes for
// a message.
struct LineScan {
  enum State : std::uint8_t { before, number, after } state = before;
  std::uint8_t text[max_number];
  std::size_t length = 0;  // of the number, as far as kept
  bool too_long = false;
  bool extra = false;
  char shown[80];  // the line from its first non-blank byte, for a message
  std::size_t shown_length = 0;
  std::size_t shown_trimmed = 0;  // without the blanks at its end
  bool shown_cut = false;

  void reset() {
    state = before;
    length = 0;
    too_long = extra = shown_cut = false;
    shown_length = shown_trimmed = 0;
  }
  void show(std::uint8_t c) {
    if (shown_length == sizeof shown) {
      shown_cut = true;
      return;
    }
    shown[shown_length++] = static_cast<char>(c);
    if (c > 32) shown_trimmed = shown_length;
  }
};

class Packer {
 public:
  Packer(const Options& options, int fd) : options_(options), out_(fd), progress_(program, true) {}

  // False once packing has to stop: a bad line, or a failed write (error() says which).
  bool pack_file(int fd, std::string_view name) {
    name_ = name;
    line_number_ = 1;
    scan_.reset();
    const host::FileFacts facts = host::descriptor_facts(fd);
    progress_.begin(name, facts.error == 0 && facts.regular ? facts.size : 0);
    std::uint64_t read = 0, first_record = records_;
    for (;;) {
      const host::TransferCount r = host::read_some(fd, input, sizeof input);
      if (r.error != 0) {
        report_name(program, name, {": ", host::error_text(r.error)});
        return false;
      }
      if (r.count == 0) return scan_.state == LineScan::before || end_line();
      if (!scan(input, r.count)) return false;
      read += r.count;
      progress_.update(records_ - first_record, read);
    }
  }

  Output& output() { return out_; }
  void finish_progress() { progress_.clear(); }

 private:
  bool scan(const std::uint8_t* p, std::size_t n) {
    const std::uint8_t* const end = p + n;
    bool byte_by_byte = false;  // until the end of a line that the fast path left to it
    while (p < end) {
      // A line that lies whole in the block, from a start with nothing kept: converted where
      // it lies. Anything unusual (a bad line, a long number) goes byte by byte below, which
      // gives the same result and makes the message.
      if (scan_.state == LineScan::before && !byte_by_byte) {
        const auto* lf =
            static_cast<const std::uint8_t*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (lf) {
          switch (fast_line(p, lf)) {
            case FastLine::done:
              p = lf + 1;
              ++line_number_;
              continue;
            case FastLine::output_failed:
              return false;
            case FastLine::not_taken:
              byte_by_byte = true;
              break;
          }
        }
      }
      const std::uint8_t c = *p++;
      if (c == '\n') {
        if (!end_line()) return false;
        ++line_number_;
        byte_by_byte = false;
        continue;
      }
      if (scan_.state != LineScan::before || c > 32) scan_.show(c);
      switch (scan_.state) {
        case LineScan::before:
          if (c > 32) {
            scan_.state = LineScan::number;
            keep(c);
          }
          break;
        case LineScan::number:
          if (c > 32)
            keep(c);
          else
            scan_.state = LineScan::after;
          break;
        case LineScan::after:
          if (c > 32) scan_.extra = true;
          break;
      }
    }
    return true;
  }

  enum class FastLine { done, not_taken, output_failed };

  FastLine fast_line(const std::uint8_t* p, const std::uint8_t* lf) {
    while (p < lf && *p <= 32) ++p;
    if (p == lf) return FastLine::done;  // a line of blanks
    const std::uint8_t* const number = p;
    while (p<lf&& * p> 32) ++p;
    const std::size_t length = static_cast<std::size_t>(p - number);
    while (p < lf && *p <= 32) ++p;
    if (p != lf || length > max_number) return FastLine::not_taken;
    real48::Real48 value;
    const Verdict v = options_.parse == Parse::legacy ? convert_legacy(number, length, value)
                                                      : convert_double(number, length, value);
    if (v != Verdict::value) return FastLine::not_taken;
    if (!out_.reserve()) return FastLine::output_failed;
    std::memcpy(out_.cursor(), value.bytes, 6);
    out_.advance(out_.cursor() + 6);
    ++records_;
    return FastLine::done;
  }

  void keep(std::uint8_t c) {
    if (scan_.length == max_number)
      scan_.too_long = true;
    else
      scan_.text[scan_.length++] = c;
  }

  bool end_line() {
    const bool blank = scan_.state == LineScan::before;
    const char* reason = nullptr;
    real48::Real48 value{};
    if (!blank) {
      if (scan_.too_long) {
        reason = "number longer than 4096 bytes";
      } else if (scan_.extra) {
        reason = "text after the number";
      } else {
        const Verdict v = options_.parse == Parse::legacy ? convert_legacy(scan_.text, scan_.length, value)
                                                          : convert_double(scan_.text, scan_.length, value);
        if (v == Verdict::not_a_number) reason = "not a number";
        if (v == Verdict::out_of_range) reason = "out of range";
      }
    }
    if (reason) {
      char number[24];
      const auto number_end = std::to_chars(number, number + sizeof number, line_number_).ptr;
      char text[400];
      std::size_t text_length = printable(std::string_view(scan_.shown, scan_.shown_trimmed), text,
                                          sizeof text, sizeof scan_.shown);
      if (scan_.shown_cut && text_length + 3 <= sizeof text) {
        std::memcpy(text + text_length, "...", 3);
        text_length += 3;
      }
      report_name(program, name_,
                  {":", std::string_view(number, static_cast<std::size_t>(number_end - number)), ": ",
                   std::string_view(text, text_length), ": ", reason});
      return false;
    }
    scan_.reset();
    if (blank) return true;
    if (!out_.reserve()) return false;
    std::memcpy(out_.cursor(), value.bytes, 6);
    out_.advance(out_.cursor() + 6);
    ++records_;
    return true;
  }

  const Options& options_;
  Output out_;
  Progress progress_;
  LineScan scan_;
  std::string_view name_;
  std::uint64_t line_number_ = 1;
  std::uint64_t records_ = 0;
};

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
    } else if (arg == "--help") {
      status = show_text(program, help_text);
      return false;
    } else if (arg == "--version") {
      status = show_text(program, version_text);
      return false;
    } else if (arg.substr(0, 2) == "-o") {
      const char* name = arg.size() > 2 ? argv[i] + 2 : (i + 1 < argc ? argv[++i] : nullptr);
      if (!name || *name == '\0') {
        status = usage_error(program, "no output file after", "-o");
        return false;
      }
      options.output = name;
    } else if (const auto value = option_value("--parse", argc, argv, i)) {
      if (*value == "legacy") {
        options.parse = Parse::legacy;
      } else if (*value == "double") {
        options.parse = Parse::double_text;
      } else {
        status = usage_error(program, "bad value in", argv[i]);
        return false;
      }
    } else {
      status = usage_error(program, "unknown option", arg);
      return false;
    }
  }
  return true;
}

// Where the records go: standard output, a FIFO or device written in place, or a
// temporary file beside the target that replaces it at the end.
struct Target {
  char path[4096];       // the file finally named, symlinks followed
  char temporary[4200];  // empty when writing in place
  int fd = -1;
  bool inherited = false;  // a descriptor the process was given: written as it stands, kept open
};

// "-", /dev/stdout and /dev/fd/N name a descriptor the process already has: the records go
// through it as it stands (appending when it was opened to append), never by a new file in
// the place of what the link shows (a pipe has no name; a file may be deleted or be one name
// of several). -1 when name is not one of them.
int named_descriptor(std::string_view name) {
  if (name == "-" || name == "/dev/stdout") return host::standard_output;
  constexpr std::string_view prefix = "/dev/fd/";
  if (!name.starts_with(prefix) || name.size() == prefix.size() || name.size() > prefix.size() + 9) return -1;
  int fd = 0;
  for (const char c : name.substr(prefix.size())) {
    if (c < '0' || c > '9') return -1;
    fd = fd * 10 + (c - '0');
  }
  return fd;
}

int open_target(const char* name, Target& target) {
  if (const int fd = named_descriptor(name); fd >= 0) {
    if (!host::is_open(fd)) {
      report_name(program, name, {": ", host::error_text(EBADF)});
      return exit_failure;
    }
    if (host::is_terminal(fd) && fd == host::standard_output) {
      report(program,
             {"standard output is a terminal: give -o FILE or redirect it (try 'real48pack --help')"});
      return exit_usage;
    }
    if (host::is_terminal(fd)) {
      report_name(program, name, {": a terminal: records are not written to it (try 'real48pack --help')"});
      return exit_usage;
    }
    target.fd = fd;
    target.inherited = true;
    target.temporary[0] = '\0';
    return exit_ok;
  }
  if (const int e = host::resolve_symlinks(name, target.path, sizeof target.path); e != 0) {
    report_name(program, name, {": ", host::error_text(e)});
    return exit_failure;
  }
  const host::FileFacts facts = host::file_facts(target.path);
  unsigned mode = 0666 & ~host::current_umask();
  unsigned owner = 0, group = 0;
  bool keep = false;
  if (facts.error == 0) {
    if (facts.directory) {
      report_name(program, name, {": ", host::error_text(EISDIR)});
      return exit_failure;
    }
    // No write permission bit at all: read-only for every user, root too.
    if ((facts.mode & 0222) == 0) {
      report_name(program, name, {": read-only file, not replaced"});
      return exit_failure;
    }
    // Replaced only when the caller could have written it: the folder's permission alone
    // (a rename) would let a user replace anyone's file in a shared folder.
    if (const int e = host::check_writable(target.path); e != 0) {
      report_name(program, name, {": ", host::error_text(e), ", not replaced"});
      return exit_failure;
    }
    if (!facts.regular) {
      const host::DescriptorResult opened = host::open_for_writing(target.path);
      if (opened.error != 0) {
        report_name(program, name, {": ", host::error_text(opened.error)});
        return exit_failure;
      }
      target.fd = opened.fd;
      target.temporary[0] = '\0';
      return exit_ok;
    }
    mode = facts.mode;
    owner = facts.owner;
    group = facts.group;
    keep = true;
  } else if (facts.error != ENOENT) {
    report_name(program, name, {": ", host::error_text(facts.error)});
    return exit_failure;
  }
  const host::DescriptorResult made =
      host::create_temporary_beside(target.path, target.temporary, sizeof target.temporary);
  if (made.error != 0) {
    report_name(program, name, {": ", host::error_text(made.error)});
    return exit_failure;
  }
  target.fd = made.fd;
  // The owner first: a change of owner clears the set-user-ID and set-group-ID bits.
  if (keep) host::keep_owner(made.fd, owner, group);
  if (const int e = host::set_permissions(made.fd, mode); e != 0) {
    report_name(program, name, {": ", host::error_text(e)});
    return exit_failure;
  }
  return exit_ok;
}

// Flushes, closes and, for a temporary file, renames it into place: 0 or the errno.
int finish_target(Target& target, Output& out) {
  int error = out.flush() ? 0 : out.error();
  if (target.inherited) return error;  // as any output to standard output: not closed here
  if (error == 0) error = host::flush_to_disk(target.fd);
  const int closed = host::close_descriptor(target.fd);
  if (error == 0) error = closed;
  if (error == 0 && target.temporary[0] != '\0') {
    error = host::rename_file(target.temporary, target.path);
    if (error == 0) {
      host::keep_temporary();
      host::flush_folder_of(target.path);
    }
  }
  return error;
}

void discard_target(Target& target) {
  if (target.fd < 0 || target.inherited) return;
  host::close_descriptor(target.fd);
  if (target.temporary[0] != '\0') {
    host::remove_file(target.temporary);
    host::keep_temporary();
  }
}

}  // namespace

int main(int argc, char** argv) {
  host::ignore_file_size_signal();
  static Options options;
  int status = exit_ok;
  if (!parse_options(argc, argv, options, status)) return status;
  if (!options.output && host::is_terminal(host::standard_output)) {
    report(program, {"standard output is a terminal: give -o FILE or redirect it (try 'real48pack --help')"});
    return exit_usage;
  }

  static Target target;
  if (options.output) {
    if (const int opened = open_target(options.output, target); opened != exit_ok) {
      discard_target(target);
      return opened;
    }
  }
  static Packer packer(options, options.output ? target.fd : host::standard_output);

  bool ok = true;
  bool output_failed = false;
  auto pack_one = [&](const char* name) {
    const bool from_stdin = std::string_view(name) == "-";
    const host::DescriptorResult opened =
        from_stdin ? host::DescriptorResult{host::standard_input, 0} : host::open_for_reading(name);
    if (opened.error != 0) {
      report_name(program, name, {": ", host::error_text(opened.error)});
      return false;
    }
    const bool packed = packer.pack_file(opened.fd, name);
    if (!from_stdin) host::close_descriptor(opened.fd);
    if (!packed && packer.output().error() != 0) output_failed = true;
    return packed;
  };
  if (options.files == 0) {
    ok = pack_one("-");
  } else {
    for (int i = 1; i <= options.files && ok; ++i) ok = pack_one(argv[i]);
  }
  packer.finish_progress();

  const char* shown_output = options.output ? options.output : "standard output";
  if (output_failed) {
    report_name(program, shown_output, {": ", host::error_text(packer.output().error())});
    discard_target(target);
    return exit_failure;
  }
  if (!ok) {
    discard_target(target);
    if (!options.output || target.inherited) packer.output().flush();  // the records before the bad line
    return exit_failure;
  }
  if (options.output) {
    if (const int e = finish_target(target, packer.output()); e != 0) {
      report_name(program, shown_output, {": ", host::error_text(e)});
      if (target.temporary[0] != '\0') {
        host::remove_file(target.temporary);
        host::keep_temporary();
      }
      return exit_failure;
    }
  } else if (!packer.output().flush()) {
    report_name(program, shown_output, {": ", host::error_text(packer.output().error())});
    return exit_failure;
  }
  return exit_ok;
}
