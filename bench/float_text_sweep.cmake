# SPDX-License-Identifier: MIT
# Every float32 bit pattern through put_float32 against std::to_chars (a run by hand: minutes).
add_executable(float_text_sweep ${CMAKE_CURRENT_SOURCE_DIR}/float_text_sweep.cpp)
target_link_libraries(float_text_sweep PRIVATE records r48_flags)
