# SPDX-License-Identifier: MIT
# Every function that real48/real48_c.h declares is called by the C consumer test, has its row
# in README's table of the C interface and its line in the Debian symbols file, so a function
# added to the header cannot land untested, undocumented or outside the package's ABI list.
# -DSOURCE_DIR (the tree).
cmake_minimum_required(VERSION 3.25)

file(READ ${SOURCE_DIR}/real48/real48_c.h header)
string(REGEX MATCHALL "REAL48_API[^;(]*[ *]real48_[a-z0-9_]+[ \t]*\\(" declarations "${header}")
set(functions "")
foreach(declaration IN LISTS declarations)
  string(REGEX MATCH "(real48_[a-z0-9_]+)[ \t]*\\($" name "${declaration}")
  list(APPEND functions ${CMAKE_MATCH_1})
endforeach()
list(LENGTH functions found)
if(found EQUAL 0)
  message(FATAL_ERROR "no REAL48_API function found in real48/real48_c.h")
endif()

file(READ ${SOURCE_DIR}/tests/c_interface/c_consumer.c consumer)
file(STRINGS ${SOURCE_DIR}/README.md table_rows REGEX "^\\| *`real48_")
file(STRINGS ${SOURCE_DIR}/debian/libreal48-1.symbols symbol_lines REGEX "^ real48_")
set(gaps "")
foreach(name IN LISTS functions)
  if(NOT consumer MATCHES "[^a-z0-9_]${name}[ \t]*\\(")
    string(APPEND gaps "\n  ${name}: not called in tests/c_interface/c_consumer.c")
  endif()
  if(NOT table_rows MATCHES "[^a-z0-9_]${name}\\(")
    string(APPEND gaps "\n  ${name}: no row in README.md's table of the C interface")
  endif()
  if(NOT symbol_lines MATCHES "(^|;) ${name}@Base [^;]+")
    string(APPEND gaps "\n  ${name}: no line in debian/libreal48-1.symbols")
  endif()
endforeach()
if(gaps)
  message(FATAL_ERROR "real48/real48_c.h's functions:${gaps}")
endif()
message(STATUS "${found} functions of real48/real48_c.h: tested, documented, in the symbols file")
