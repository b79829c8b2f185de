# SPDX-License-Identifier: MIT
# The dynamic symbols that a shared libreal48 defines must be exactly the functions and
# objects that the public headers mark REAL48_API: an internal name that leaks out becomes
# part of the interface, which a later release could not change without raising the SONAME.
#   cmake -DNM=nm -DLIBRARY=libreal48.so -DHEADERS="real48.h;real48_c.h" -P check_exports.cmake
cmake_minimum_required(VERSION 3.25)
foreach(variable NM LIBRARY HEADERS)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_exports: ${variable} not given")
  endif()
endforeach()

# Declared: the name before "(" or "[" in each declaration whose line starts with REAL48_API
# (or "extern REAL48_API").
set(declared)
foreach(header ${HEADERS})
  file(READ ${header} text)
  # "[" would open a bracket in a CMake list: read an array's "[" as "(".
  string(REPLACE "[" "(" text "${text}")
  string(REGEX MATCHALL "\n(extern )?REAL48_API [^;{(]*[ *&]([A-Za-z_0-9]+)\\(" declarations "${text}")
  foreach(declaration ${declarations})
    string(REGEX MATCH "([A-Za-z_0-9]+)\\($" name "${declaration}")
    list(APPEND declared ${CMAKE_MATCH_1})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES declared)
if(NOT declared)
  message(FATAL_ERROR "check_exports: no REAL48_API declaration found in ${HEADERS}")
endif()

execute_process(COMMAND ${NM} -D --defined-only -C ${LIBRARY}
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "check_exports: ${NM} failed on ${LIBRARY}: ${errors}")
endif()

set(undeclared)
set(exported)
string(REPLACE "\n" ";" lines "${listing}")
foreach(line ${lines})
  # "address type name", the name demangled: real48::parse_real(unsigned char const*, ...)
  if(NOT line MATCHES "^[0-9a-fA-F]* *[A-Za-z] (.*)$")
    continue()
  endif()
  set(symbol "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "\\(.*$" "" qualified "${symbol}")
  # C++ names in namespace real48 itself (not real48::layout and the like), C names with
  # their real48_ prefix.
  set(name "")
  if(qualified MATCHES "^real48::([A-Za-z_0-9]+)$")
    set(name ${CMAKE_MATCH_1})
  elseif(qualified MATCHES "^real48_[A-Za-z_0-9]+$")
    set(name ${qualified})
  endif()
  if(name AND name IN_LIST declared)
    list(APPEND exported ${name})
  else()
    list(APPEND undeclared "${symbol}")
  endif()
endforeach()

set(missing)
foreach(name ${declared})
  if(NOT name IN_LIST exported)
    list(APPEND missing ${name})
  endif()
endforeach()

if(undeclared OR missing)
  list(JOIN undeclared "\n  " undeclared_text)
  list(JOIN missing "\n  " missing_text)
  message(FATAL_ERROR "${LIBRARY}:\nexported but not declared REAL48_API in the headers:\n  ${undeclared_text}\n"
    "declared REAL48_API but not exported:\n  ${missing_text}")
endif()
list(LENGTH exported count)
message(STATUS "${count} exported symbols, each declared in the headers")
