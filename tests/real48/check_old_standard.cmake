# SPDX-License-Identifier: MIT
# A C++14 consumer of real48/real48.h gets one error that names C++17, not a page of errors
# from the templates that follow.
#   cmake -DCXX=c++ -DSOURCE_DIR=<project> -DWORK_DIR=<dir> -P check_old_standard.cmake
cmake_minimum_required(VERSION 3.25)
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/consumer.cpp "#include \"real48/real48.h\"\nint main() { return 0; }\n")
execute_process(COMMAND ${CXX} -std=c++14 -fsyntax-only -I${SOURCE_DIR} ${WORK_DIR}/consumer.cpp
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX MATCHALL "error:" errors "${out}${err}")
list(LENGTH errors count)
if(status EQUAL 0 OR NOT err MATCHES "needs C\\+\\+17 or later" OR NOT count EQUAL 1)
  message(FATAL_ERROR "C++14 compile (status ${status}, ${count} errors) should fail once, naming C++17:\n${out}${err}")
endif()
