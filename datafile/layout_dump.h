// SPDX-License-Identifier: MIT
#pragma once
// real48dump --layout: each record's shown fields as columns named by the layout, in any line
// shape, the text fields decoded by --encoding; a field that cannot be what its type says is
// named on standard error and shown as far as it can be.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "datafile/dump.h"
#include "datafile/dump_run.h"
#include "datafile/text_encoding.h"
#include "records/record_layout.h"

namespace datafile {

// How a real48 field is written (--format), as the plain dump writes its value.
struct RealForm {
  char* (*put)(char* p, real48::Real48 x);  // writes at p and after, never before
  bool json_number;
};

// What every file of a layout dump shares.
struct LayoutDump {
  records::Layout layout;
  std::vector<std::size_t> shown;  // the shown fields' index in layout.fields
  TextEncoding encoding;
  RealForm real_form{};
  std::size_t line_room = 0;  // the longest line without the file's name
};

// --layout=FIELDS or --layout=@FILE (at most 1 MiB) parsed for records of record_size bytes (0:
// the layout's end), at most max_span: exit_ok, or the status after a message.
int parse_layout_option(std::string_view program, std::string_view given, std::uint64_t record_size,
                        records::Layout& layout);

// The layout of --layout=FIELDS or --layout=@FILE parsed for records of record_size bytes (0:
// the layout's end): exit_ok, or exit_usage (a bad layout, named) or exit_failure (a file
// that could not be read) after a message.
int read_layout(std::string_view program, std::string_view given, std::uint64_t record_size, LayoutDump& dump);

// What a command line asks of a layout dump.
struct LayoutRequest {
  const char* layout;    // FIELDS or @FILE
  const char* encoding;  // its name
  RealForm real_form;
  bool record_size_given, fields_given;
};
// The layout read, its encoding opened, and the run set to dump whole records by it: exit_ok
// or the status after a message.
int place_layout(std::string_view program, const LayoutRequest& request, LayoutDump& dump, DumpSetup& setup);

// The header line of a shape that has one, into out: file (when named), record, offset and
// the shown fields' names.
std::string header_of_layout(const LineShape& shape, const LayoutDump& dump, bool named);

// One file dumped by the layout of run.layout in the shape of run.shape (a DumpWriter).
SliceEnd dump_by_layout(int fd, std::string_view name, std::string_view name_field, const DumpRun& run,
                        Output& out, Progress& progress);

}  // namespace datafile
