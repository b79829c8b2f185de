# SPDX-License-Identifier: MIT
# The data tools' line pieces against plain formatting.
r48_add_fuzzer(dump_lines_fuzzer ${CMAKE_CURRENT_SOURCE_DIR}/dump_lines.cpp datafile)
