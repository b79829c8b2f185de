// SPDX-License-Identifier: MIT
#pragma once
// real48pack's run over its files: the output target opened (-o FILE, a descriptor, or
// standard output), every file packed in order by one converter, the target finished (a
// temporary file renamed into place) or, after a failure, left as it was; the exit status.
#include <string_view>

#include "datafile/numbers.h"

namespace datafile {

struct PackLayout;  // layout_pack.h

struct PackSetup {
  Converter convert = convert_legacy;
  const char* output = nullptr;  // -o FILE; nullptr: standard output
  const PackLayout* layout = nullptr;  // --layout: whole records from rows
};

// Packs the files (standard input when there is none): the exit status.
int pack_files(std::string_view program, const PackSetup& setup, char** files, int count);

}  // namespace datafile
