# SPDX-License-Identifier: MIT
# The version lives in one place, the project() of CMakeLists.txt (the programs' --version and
# the library's file name and real48.pc come from it). Every file that has to state it again,
# in a format of its own, says the same; a file that is not there is skipped. The symbols
# file's versions are those a symbol came in: none may be later than the project's.
# -DSOURCE_DIR (the tree), -DVERSION (PROJECT_VERSION).
cmake_minimum_required(VERSION 3.25)

set(stated "")
# stated_as(FILE REGEX): FILE's first match of REGEX (one group: the version) must be VERSION.
function(stated_as file regex)
  if(NOT EXISTS ${SOURCE_DIR}/${file})
    return()
  endif()
  file(READ ${SOURCE_DIR}/${file} text)
  string(REGEX MATCH "${regex}" found "${text}")
  if(NOT found)
    set(wrong "${wrong}\n  ${file}: no version found (${regex})" PARENT_SCOPE)
  elseif(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    set(wrong "${wrong}\n  ${file}: ${CMAKE_MATCH_1}" PARENT_SCOPE)
  endif()
endfunction()

set(wrong "")
stated_as(debian/changelog "^real48tools \\(([^)]+)\\)")
file(GLOB pages RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/man/*.[1-9])
foreach(page IN LISTS pages)
  stated_as(${page} "\n\\.TH [^\n]*\"real48tools ([^\"]+)\"")
endforeach()
stated_as(pyproject.toml "\nversion = \"([^\"]+)\"")
stated_as(python/real48/__init__.py "\n__version__ = \"([^\"]+)\"")
stated_as(npm/package.json "\n  \"version\": \"([^\"]+)\"")

file(STRINGS ${SOURCE_DIR}/debian/libreal48-1.symbols symbol_lines REGEX "^ [^ ]+ [^ ]+$")
foreach(line IN LISTS symbol_lines)
  string(REGEX MATCH "^ ([^ ]+) ([^ ]+)$" _ "${line}")
  if(CMAKE_MATCH_2 VERSION_GREATER VERSION)
    string(APPEND wrong "\n  debian/libreal48-1.symbols: ${CMAKE_MATCH_1} from ${CMAKE_MATCH_2}")
  endif()
endforeach()

if(wrong)
  message(FATAL_ERROR "not the project's version ${VERSION}:${wrong}")
endif()
