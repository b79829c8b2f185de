// SPDX-License-Identifier: MIT
#pragma once
// real48dump's run over its files: the fields checked, the output opened (standard output or
// a file written directly), the header line, each file's name as its lines carry it, every
// file dumped by one writer, and the exit status.
#include <cstdint>
#include <string_view>

#include "datafile/dump.h"

namespace datafile {

// When lines carry the file's name (CSV and JSON: a column; text: a header line).
enum class Names : std::uint8_t { several, always, never };

struct DumpSetup {
  DumpRun run;
  bool fields_given = false;
  std::size_t shape = shape_named("text");  // a row of line_shapes
  Names names = Names::several;
  bool header = true;  // the shape's header line, if it has one (--no-header: none)
  const char* output = nullptr;  // -o FILE; nullptr: standard output (see named_descriptor)
};

// K or K,K,...: added to the fields given before (the default 0 only when none is given).
// False for a bad offset or too many fields.
bool add_fields(DumpSetup& setup, std::string_view list);

// The fields' span in the record, checked: exit_ok or a usage error.
int place_fields(std::string_view program, DumpRun& run);

// Dumps the files (standard input when there is none) by writer: the exit status.
int dump_files(std::string_view program, const DumpSetup& setup, DumpWriter writer, char** files, int count);

}  // namespace datafile
