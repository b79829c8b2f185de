# SPDX-License-Identifier: MIT
# Real48 conversions on arbitrary input, checked against the model of tests/real48.
foreach(target_and_source real48_parse_fuzzer:real48_parse.cpp real48_format_fuzzer:real48_format.cpp)
  string(REPLACE ":" ";" pair ${target_and_source})
  list(GET pair 0 target)
  list(GET pair 1 source)
  r48_add_fuzzer(${target} ${CMAKE_CURRENT_SOURCE_DIR}/${source} real48)
  # The model and the test support it reads its hex with (no GoogleTest needed).
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/real48/reference.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/support.cpp)
endforeach()
