// SPDX-License-Identifier: MIT
#pragma once
// The data tools' floor (real48dump, real48pack): whole data files read and written in large
// blocks with constant memory. It uses real48/ and the host's data files (host/data_files.h),
// never the console or the run-time layer.
//
//   command_line.h  the option skeleton (getopt_long, --help from the table), counts, messages
//   output.h        output in blocks
//   progress.h      the progress line of long runs
//   records.h       the records of a slice of a file, in blocks
//   line_shapes.h   the table of line shapes (text, CSV, TSV, JSON Lines): options, texts, escapers
//   dump_lines.h    real48dump's line makers: counters, bytes, value forms
//   names.h         file names in lines, escaped for the shape
//   dump.h          real48dump's run over one file, one writer per shape and value form
//   dump_run.h      real48dump's run over its files
//   layout_dump.h   real48dump --layout: whole records, a column a field
//   layout_pack.h   real48pack --layout: rows of CSV, TSV or JSON Lines into whole records
//   text_encoding.h the text fields' encodings (built in, or through iconv)
//   numbers.h       real48pack's conversions of a number's text
//   line_scan.h     real48pack's line scanner
//   pack.h          real48pack's packer and its output target
//   pack_run.h      real48pack's run over its files
//   inputs.h        the one way both tools open an input
#include "datafile/command_line.h"
#include "datafile/dump.h"
#include "datafile/dump_run.h"
#include "datafile/layout_dump.h"
#include "datafile/layout_pack.h"
#include "datafile/text_encoding.h"
#include "datafile/dump_lines.h"
#include "datafile/line_shapes.h"
#include "datafile/names.h"
#include "datafile/numbers.h"
#include "datafile/line_scan.h"
#include "datafile/output.h"
#include "datafile/inputs.h"
#include "datafile/pack.h"
#include "datafile/pack_run.h"
#include "datafile/progress.h"
#include "datafile/records.h"
