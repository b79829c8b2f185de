# SPDX-License-Identifier: MIT
# float80 text both ways per call: the 128-bit conversions against std::to_chars, strtold_l
# and the exact integer code.
add_executable(float80_text_bench ${CMAKE_CURRENT_SOURCE_DIR}/float80_text.cpp)
target_link_libraries(float80_text_bench PRIVATE records benchmark::benchmark r48_flags)
