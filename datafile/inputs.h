// SPDX-License-Identifier: MIT
#pragma once
// One input file of a data tool, opened by the one helper both tools use: by its name, or
// standard input for "-"; never the file the output goes into.
#include <optional>
#include <string_view>

#include "host/data_files.h"

namespace datafile {

struct Input {
  int fd;
  bool owned;  // opened here (not standard input): closed by close_input
};

// Opens name for reading. nullopt after a message: "program: name: reason", or "program: name:
// input file is output file" when it is the same regular file as `output` (the facts of where
// the output goes), which a tool never writes into while it reads it, as cat refuses to.
std::optional<Input> open_input(std::string_view program, const char* name, const host::FileFacts& output);
void close_input(const Input& input);

// Whether two facts are of the same regular file.
inline bool same_regular_file(const host::FileFacts& a, const host::FileFacts& b) {
  return a.error == 0 && b.error == 0 && a.regular && b.regular && a.device == b.device && a.inode == b.inode;
}

// "input file is output file" for name, and exit_failure.
int input_is_output(std::string_view program, std::string_view name);

}  // namespace datafile
