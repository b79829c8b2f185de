// SPDX-License-Identifier: MIT
#include "runtime/run_state.h"

#include "host/process.h"
#include "host/standard_descriptors.h"
#include "runtime/file_mode.h"

namespace runtime {
namespace {

constexpr RunState start_values{};

[[noreturn]] void end_run(std::uint16_t code, bool has_location, ErrorLocation where) noexcept {
  run_state.termination_code = code;
  run_state.has_error_location = has_location;
  run_state.error_location = has_location ? where : ErrorLocation{0, 0};

  // A closer may end the program itself (a break met while standard output is written out):
  // that ending starts here again with its own code and skips the closers already started.
  if (!run_state.input_close_started) {
    run_state.input_close_started = true;
    if (run_state.standard_files.close_input != nullptr) {
      run_state.standard_files.close_input();
    }
  }
  if (!run_state.output_close_started) {
    run_state.output_close_started = true;
    if (run_state.standard_files.close_output != nullptr) {
      run_state.standard_files.close_output();
    }
  }

  host::restore_at_ending();
  if (run_state.has_error_location) {
    const ReportLine line = format_report_line(run_state.termination_code, run_state.error_location);
    host::write_report(line.text, line.length);
  }
  host::exit_process(static_cast<std::uint8_t>(run_state.termination_code & 0xFF));
}

char* put_hex4(char* out, std::uint16_t value) noexcept {
  constexpr char digits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) {
    *out++ = digits[(value >> shift) & 0xF];
  }
  return out;
}

char* put_text(char* out, const char* text) noexcept {
  while (*text != '\0') {
    *out++ = *text++;
  }
  return out;
}

}  // namespace

RunState run_state{};

void program_start() noexcept {
  run_state = start_values;
  file_open_mode = 2;
  // A closed standard stream stays closed to the program (its reads and writes fail), and no
  // file opened later lands on its number.
  host::reserve_standard_descriptors();
  // The ending signals' handlers come with a terminal (host::open_console): without one they
  // would have nothing to put back.
  host::ignore_file_size_signal();
}

void hand_standard_files(StandardFiles files) noexcept { run_state.standard_files = files; }

void record_io_error(std::uint16_t code, IfPending rule) noexcept {
  if (rule == IfPending::keep && run_state.pending_io_error != 0) {
    return;
  }
  run_state.pending_io_error = code;
}

std::uint16_t pending_io_code() noexcept { return run_state.pending_io_error; }

std::uint16_t take_io_error() noexcept {
  const std::uint16_t code = pending_io_code();
  record_io_error(0);
  return code;
}

void check_io_error(ErrorLocation where) noexcept {
  if (pending_io_code() != 0) {
    raise_run_time_error(pending_io_code(), where);
  }
}

void raise_run_time_error(std::uint16_t code, ErrorLocation where) noexcept { end_run(code, true, where); }

void end_program(std::uint16_t code) noexcept { end_run(code, false, ErrorLocation{0, 0}); }

ReportLine format_report_line(std::uint16_t termination_code, ErrorLocation where) noexcept {
  ReportLine line{};
  char* out = put_text(line.text, "Runtime error ");
  // The exit code is the low 8 bits, so is the printed number: three digits always suffice.
  const unsigned code = termination_code & 0xFFu;
  *out++ = static_cast<char>('0' + code / 100);
  *out++ = static_cast<char>('0' + code / 10 % 10);
  *out++ = static_cast<char>('0' + code % 10);
  out = put_text(out, " at ");
  out = put_hex4(out, where.segment);
  *out++ = ':';
  out = put_hex4(out, where.offset);
  out = put_text(out, ".\n");  // LF alone: a terminal back in its own mode adds the CR
  line.length = static_cast<std::uint8_t>(out - line.text);
  return line;
}

}  // namespace runtime
