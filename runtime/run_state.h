// SPDX-License-Identifier: MIT
#pragma once
// The run state: the pending I/O error code, start-up, termination and the run-time error
// report.
//
// A run is program_start, then the console's start-up (which hands over its standard files),
// then the main flow, which never returns: it ends through end_program, or through
// raise_run_time_error when check_io_error finds a code pending.
#include <cstddef>
#include <cstdint>

namespace runtime {

// Where a checked statement raised its run-time error, printed as SSSS:OOOO.
struct ErrorLocation {
  std::uint16_t segment;
  std::uint16_t offset;
};

// The console's closers for its standard input and standard output, so that termination can
// close them (writing out what is still buffered) without knowing the console's internals.
// Either may be null: that file is then not closed.
struct StandardFiles {
  void (*close_input)() noexcept;
  void (*close_output)() noexcept;
};

struct RunState {
  std::uint16_t pending_io_error;  // left by the last failed I/O operation; 0 = none. Set only
                                   // by record_io_error, read only by pending_io_code.
  std::uint16_t termination_code;
  bool has_error_location;  // only a run-time error has one
  ErrorLocation error_location;
  StandardFiles standard_files;  // all null until the console hands them over
  // Each closer runs at most once, so an ending restarted from inside a closer (a break met
  // while standard output is written out) cannot loop.
  bool input_close_started;
  bool output_close_started;
};

extern RunState run_state;

// The pending I/O code. A failure of an operation itself replaces any code pending
// (IfPending::replace); what a read finds in its text (the input ended before a number, a
// token that is no number) never hides a code already pending (IfPending::keep).
enum class IfPending : std::uint8_t { replace, keep };
void record_io_error(std::uint16_t code, IfPending rule = IfPending::replace) noexcept;
// The code left by the last failed I/O operation; 0 = none.
std::uint16_t pending_io_code() noexcept;

// Start-up, before anything else: the run state to its start values, file_open_mode 2, fds 0 to
// 2 open (on /dev/null where one is missing), and SIGXFSZ ignored (its disposition recorded,
// to be put back). The handlers of the ending signals are not installed here: they come with
// a terminal (host::open_console, through the console's start-up), since without one they
// would have nothing to put back. The console installs its own signal handlers after this.
void program_start() noexcept;

// Called once by the console's start-up.
void hand_standard_files(StandardFiles files) noexcept;

// Returns the pending code and clears it.
std::uint16_t take_io_error() noexcept;

// A pending code becomes a run-time error at `where`; the code is not cleared.
void check_io_error(ErrorLocation where) noexcept;

// Termination with the report line "Runtime error NNN at SSSS:OOOO.\n" on fd 1 and `code` as
// exit code.
[[noreturn]] void raise_run_time_error(std::uint16_t code, ErrorLocation where) noexcept;

// Termination without a report. Termination: close standard input, then standard output
// (failures not reported; an end_program met inside a closer starts the ending over with its
// own code, skipping the closers already run), put back the signal dispositions and the
// terminal settings, write the report if there is an error location, and exit with the low 8
// bits of the termination code.
[[noreturn]] void end_program(std::uint16_t code) noexcept;

// The report line, built without touching the system.
struct ReportLine {
  char text[40];
  std::uint8_t length;
};
ReportLine format_report_line(std::uint16_t termination_code, ErrorLocation where) noexcept;

}  // namespace runtime
