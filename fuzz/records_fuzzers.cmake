# SPDX-License-Identifier: MIT
# The record layout parser, and each field it describes read and written back.
r48_add_fuzzer(record_layout_fuzzer ${CMAKE_CURRENT_SOURCE_DIR}/record_layout.cpp records)
