# SPDX-License-Identifier: MIT
# float32 and float64 to text per call: the library's 128-bit conversion (put_float32,
# put_float64) against std::to_chars.
add_executable(float_text_bench ${CMAKE_CURRENT_SOURCE_DIR}/float_text.cpp)
target_link_libraries(float_text_bench PRIVATE records benchmark::benchmark r48_flags)
