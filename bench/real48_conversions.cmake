# SPDX-License-Identifier: MIT
# format_real and parse_real against std::to_chars and std::from_chars for double.
add_executable(real48_conversions_bench ${CMAKE_CURRENT_SOURCE_DIR}/real48_conversions.cpp)
target_link_libraries(real48_conversions_bench PRIVATE real48 benchmark::benchmark r48_flags)
