# SPDX-License-Identifier: MIT
# The record layout library's per-record work: a 13-field record to text and back.
add_executable(record_layout_bench ${CMAKE_CURRENT_SOURCE_DIR}/record_layout.cpp)
target_link_libraries(record_layout_bench PRIVATE records benchmark::benchmark r48_flags)
