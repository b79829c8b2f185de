# SPDX-License-Identifier: MIT
# Runs a test's command with TMPDIR set to a folder of its own, and fails when the command
# fails or leaves anything there: scratch files go when a test ends, even when it passes.
#   cmake -DWORK=<folder> "-DCOMMAND=<program;argument;...>" -P run_leaving_no_files.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${WORK} ${COMMAND} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${COMMAND}: exit status ${status}")
endif()
file(GLOB left RELATIVE ${WORK} ${WORK}/* ${WORK}/.*)
if(left)
  message(FATAL_ERROR "left in TMPDIR after the run: ${left}")
endif()
