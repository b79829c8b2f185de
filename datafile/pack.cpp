// SPDX-License-Identifier: MIT
// real48pack's run: see pack.h.
#include "datafile/pack.h"

#include <cerrno>
#include <cstring>

#include "datafile/command_line.h"
#include "host/data_files.h"

namespace datafile {
namespace {

std::uint8_t input[(std::size_t{1} << 20) + 32];  // 32: the scanner reads 32 bytes at a time

// The descriptor fd named by -o: written as it stands, never to a terminal.
int open_descriptor(std::string_view program, const char* name, int fd, Target& target) {
  if (!host::is_open(fd)) {
    report_name(program, name, {": ", host::error_text(EBADF)});
    return exit_failure;
  }
  if (host::is_terminal(fd) && fd == host::standard_output) {
    report(program, {"standard output is a terminal: give -o FILE or redirect it (try 'real48pack --help')"});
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

// An existing file that may be replaced: not a folder, writable by the caller. exit_ok, or
// exit_failure after a message.
int check_replaceable(std::string_view program, const char* name, const Target& target,
                      const host::FileFacts& facts) {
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
  if (const int e = facts.regular ? host::check_writable(target.path) : 0; e != 0) {
    report_name(program, name, {": ", host::error_text(e), ", not replaced"});
    return exit_failure;
  }
  return exit_ok;
}

}  // namespace

int open_target(std::string_view program, const char* name, Target& target) {
  if (const int fd = named_descriptor(name); fd >= 0) return open_descriptor(program, name, fd, target);
  const host::OutputName resolved = host::resolve_output_name(name, target.path, sizeof target.path);
  if (const int status = check_output_name(program, name, resolved); status != exit_ok) return status;
  if (resolved.leads_to == host::NameLeadsTo::descriptor)
    return open_descriptor(program, name, resolved.descriptor, target);
  const host::FileFacts facts = host::file_facts(target.path);
  unsigned mode = 0666 & ~host::current_umask();
  unsigned owner = 0, group = 0;
  bool keep = false;
  if (facts.error == 0) {
    if (const int status = check_replaceable(program, name, target, facts); status != exit_ok) return status;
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

int finish_target(Target& target, Output& out) {
  int error = out.flush() ? 0 : out.error();
  if (target.inherited) return error;  // as any output to standard output: not closed here
  if (error == 0) error = host::flush_to_disk(target.fd);
  const int closed = host::close_descriptor(target.fd);
  target.fd = -1;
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
  if (target.inherited) return;
  if (target.fd >= 0) host::close_descriptor(target.fd);
  target.fd = -1;
  if (target.temporary[0] != '\0') {
    host::remove_file(target.temporary);
    host::keep_temporary();
  }
}

bool Packer::pack_file(int fd, std::string_view name) {
  name_ = name;
  line_number_ = 1;
  scan_.reset();
  const host::FileFacts facts = host::descriptor_facts(fd);
  progress_.begin(name, facts.error == 0 && facts.regular ? facts.size : 0);
  std::uint64_t read = 0;
  const std::uint64_t first_record = records_;
  for (;;) {
    const host::TransferCount r = host::read_some(fd, input, sizeof input - 32);
    if (r.error != 0) {
      report_name(program_, name, {": ", host::error_text(r.error)});
      return false;
    }
    if (r.count == 0) return scan_.state == LineScan::before || end_line();
    if (!scan(input, r.count)) return false;
    read += r.count;
    progress_.update(records_ - first_record, read);
  }
}

bool Packer::put(const real48::Real48& value) {
  if (!out_.reserve(6)) return false;
  std::memcpy(out_.cursor(), value.bytes, 6);
  out_.advance(out_.cursor() + 6);
  ++records_;
  return true;
}

namespace {

// What a run of simple lines did.
struct SimpleRun {
  const std::uint8_t* next;  // the first line not taken
  std::uint64_t lines;
  std::uint64_t records;
  bool failed;  // a write failed
};

// The simple lines from p on, converted where they lie, up to the first that is not simple
// or does not convert: that one goes byte by byte, which gives the same result and makes
// the message. The records go straight to the output's block, room made for many at a time.
// The counts are kept here, not in the packer, so that they stay in registers; convert is a
// type of its own so that the default conversion inlines into the loop.
template <typename Convert>
SimpleRun simple_lines(const std::uint8_t* p, const std::uint8_t* end, Output& out, Convert convert) {
  constexpr std::size_t room = 6 * 1024;
  SimpleRun run{p, 0, 0, false};
  SimpleLine line;
  char *at = nullptr, *limit = nullptr;
  while (find_simple_line(p, end, line)) {
    if (line.number) {
      real48::ParsedReal parsed;
      if (convert(line.number, line.length, parsed) != Verdict::value) break;
      if (at == limit) {
        if (at) out.advance(at);
        if (!out.reserve(room)) {
          run.next = p;
          run.failed = true;
          return run;  // the records in the block went with the failed write
        }
        at = out.cursor();
        limit = at + room;
        run.records += room / 6;  // less the room left unused, at the end
      }
      std::memcpy(at, parsed.value.bytes, 6);
      at += 6;
    }
    p = line.next;
    ++run.lines;
  }
  if (at) out.advance(at);
  run.records -= static_cast<std::size_t>(limit - at) / 6;
  run.next = p;
  return run;
}

}  // namespace

const std::uint8_t* Packer::fast_lines(const std::uint8_t* p, const std::uint8_t* end, bool& failed) {
  const auto legacy = [](const std::uint8_t* text, std::size_t length, real48::ParsedReal& parsed) {
    return legacy_verdict(text, length, parsed);
  };
  const auto other = [this](const std::uint8_t* text, std::size_t length, real48::ParsedReal& parsed) {
    return convert_(text, length, parsed.value);
  };
  const SimpleRun run =
      convert_ == convert_legacy ? simple_lines(p, end, out_, legacy) : simple_lines(p, end, out_, other);
  records_ += run.records;
  line_number_ += run.lines;
  failed = run.failed;
  return run.next;
}

bool Packer::scan(const std::uint8_t* p, std::size_t n) {
  const std::uint8_t* const end = p + n;
  while (p < end) {
    if (scan_.state == LineScan::before && scan_.shown_length == 0) {
      bool failed = false;
      p = fast_lines(p, end, failed);
      if (failed) return false;
    }
    // One line byte by byte, up to its LF or the block's end.
    for (; p < end && *p != '\n'; ++p) scan_.take(*p);
    if (p == end) return true;
    ++p;
    if (!end_line()) return false;
    ++line_number_;
  }
  return true;
}

void Packer::report_line(const char* reason) {
  char number[24];
  char text[400];
  std::size_t text_length =
      printable(std::string_view(scan_.shown, scan_.shown_trimmed), text, sizeof text, sizeof scan_.shown);
  if (scan_.shown_cut && text_length + 3 <= sizeof text) {
    std::memcpy(text + text_length, "...", 3);
    text_length += 3;
  }
  report_name(program_, name_,
              {":", decimal(line_number_, number), ": ", std::string_view(text, text_length), ": ", reason});
}

bool Packer::end_line() {
  if (scan_.state == LineScan::before) {
    scan_.reset();
    return true;
  }
  real48::Real48 value{};
  if (const char* reason = scan_.problem(convert_, value)) {
    report_line(reason);
    return false;
  }
  scan_.reset();
  return put(value);
}

}  // namespace datafile
