# SPDX-License-Identifier: MIT
# real48dump and real48pack on a 10-million-record file against raw format_real/parse_real
# and a plain snprintf("%.10E") loop, in the same run; and how often the two parse modes differ.
if(TARGET real48dump AND TARGET real48pack)
  add_executable(real48_tools_bench ${CMAKE_CURRENT_SOURCE_DIR}/real48_tools.cpp)
  target_link_libraries(real48_tools_bench PRIVATE real48 benchmark::benchmark r48_flags)
  target_compile_definitions(real48_tools_bench PRIVATE
    REAL48DUMP="$<TARGET_FILE:real48dump>" REAL48PACK="$<TARGET_FILE:real48pack>")
  add_dependencies(real48_tools_bench real48dump real48pack)
endif()
