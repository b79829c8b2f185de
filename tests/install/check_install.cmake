# Installs the build into a fresh prefix, checks what lands where, then builds and runs a
# separate project against the installed library. Run with -DBUILD_DIR, -DWORK_DIR, -DSOURCE_DIR and
# -DCONSUMER_FLAGS (the sanitizer flags of the build, if any).
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
foreach(path bin/real48write bin/real48read share/man/man1/real48write.1
    share/man/man1/real48read.1 share/man/man5/real48.5 include/real48/real48.h
    lib/cmake/real48tools/real48tools-config.cmake)
  if(NOT EXISTS ${prefix}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
foreach(path bin/real48dump bin/real48pack share/man/man1/real48dump.1 share/man/man1/real48pack.1)
  if(NOT EXISTS ${prefix}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${WORK_DIR}/consumer
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS} -DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the consumer project does not configure against the install")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the consumer project does not build against the install")
endif()
execute_process(COMMAND ${WORK_DIR}/consumer/app OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out STREQUAL " 1.2345600000E+02| 87 FE D4 78 E9 76\n")
  message(FATAL_ERROR "the consumer printed '${out}' (exit ${rc})")
endif()
