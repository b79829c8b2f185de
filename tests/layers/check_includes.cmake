# SPDX-License-Identifier: MIT
# Every #include of the seven folders follows the house's arrows, so a wrong one fails the
# tests even though every target sees the whole source tree:
#   tools -> console, runtime, real48, datafile; console -> runtime, host, real48;
#   datafile (the data tools' floor) -> records, real48, host; records -> real48; runtime -> host;
#   real48 and host depend on nothing of ours; only host includes the system's own headers.
# The programs' one exception: the data tools also reach host/data_files.h, their floor's door
# into the host, and every program takes its standard descriptors first
# (host/standard_descriptors.h).
# Usage: cmake -DSOURCE_DIR=<project root> -P check_includes.cmake
set(allowed_real48 real48)
set(allowed_host host)
set(allowed_runtime runtime host)
set(allowed_console console runtime host real48)
set(allowed_datafile datafile records real48 host)
set(allowed_records records real48)
set(allowed_tools tools console runtime real48 datafile)
set(tools_exceptions "host/data_files.h" "host/standard_descriptors.h")
# POSIX and Linux headers: the operating system, reached from host/ alone.
set(system_header_pattern "^(unistd|fcntl|poll|signal|termios|pthread|dirent|errno|pty|grp|pwd|sys/.*)\\.h$")

set(failures "")
foreach(folder real48 host runtime console datafile records tools)
  file(GLOB sources ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h)
  foreach(source ${sources})
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    file(RELATIVE_PATH shown ${SOURCE_DIR} ${source})
    foreach(line ${lines})
      if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
        set(included ${CMAKE_MATCH_1})
        if(NOT included MATCHES "/")
          continue()  # a neighbour in the same folder
        endif()
        string(REGEX REPLACE "/.*" "" target_folder "${included}")
        list(FIND allowed_${folder} ${target_folder} found)
        list(FIND tools_exceptions ${included} excepted)
        if(found LESS 0 AND NOT (folder STREQUAL "tools" AND excepted GREATER_EQUAL 0))
          string(APPEND failures "  ${shown}: ${folder}/ may not include ${included}\n")
        endif()
      elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
        set(header ${CMAKE_MATCH_1})
        if(NOT folder STREQUAL "host" AND header MATCHES "${system_header_pattern}")
          string(APPEND failures "  ${shown}: only host/ calls the operating system (<${header}>)\n")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "Includes that cross a layer the wrong way:\n${failures}")
endif()
message(STATUS "Every include follows the layers.")
