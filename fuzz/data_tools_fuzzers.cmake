# SPDX-License-Identifier: MIT
# The data tools' line pieces against plain formatting.
r48_add_fuzzer(dump_lines_fuzzer ${CMAKE_CURRENT_SOURCE_DIR}/dump_lines.cpp datafile)
# real48pack's line search, 32 bytes at a time, against the byte-by-byte scan.
r48_add_fuzzer(pack_lines_fuzzer ${CMAKE_CURRENT_SOURCE_DIR}/pack_lines.cpp datafile)
# real48pack --layout's CSV, TSV and JSON Lines rows: whole or in pieces, the same records.
r48_add_fuzzer(layout_rows_fuzzer ${CMAKE_CURRENT_SOURCE_DIR}/layout_rows.cpp datafile datafile_jsonl)
