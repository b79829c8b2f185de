# SPDX-License-Identifier: MIT
# Installs a build into a fresh prefix, checks what lands where, then builds two separate
# projects against the installed library as C++17, one through the CMake package and one
# through pkg-config, and runs them.
# -DBUILD_DIR, -DWORK_DIR, -DSOURCE_DIR (this folder), -DCXX (the compiler) and
# -DCONSUMER_FLAGS (the sanitizer flags of the build, if any).
include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
# The prefix as a user may type it: the installed files name it in its plain form.
run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/./prefix/)
file(GLOB pkgconfig_dirs ${prefix}/lib*/pkgconfig ${prefix}/lib/*/pkgconfig)
list(GET pkgconfig_dirs 0 pkgconfig_dir)
get_filename_component(libdir ${pkgconfig_dir} DIRECTORY)
foreach(path ${prefix}/bin/real48write ${prefix}/bin/real48read
    ${prefix}/share/man/man1/real48write.1 ${prefix}/share/man/man1/real48read.1
    ${prefix}/share/man/man5/real48.5 ${prefix}/include/real48/real48.h
    ${libdir}/cmake/real48tools/real48tools-config.cmake ${libdir}/pkgconfig/real48.pc)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
foreach(path bin/real48dump bin/real48pack share/man/man1/real48dump.1 share/man/man1/real48pack.1
    share/doc/real48tools/LICENSE share/doc/real48tools/README.md
    share/bash-completion/completions/real48write share/bash-completion/completions/real48read
    share/bash-completion/completions/real48dump share/bash-completion/completions/real48pack
    share/doc/real48tools/library.md)
  if(NOT EXISTS ${prefix}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
# One completion file; the other names are links to it.
foreach(program real48read real48dump real48pack)
  file(READ_SYMLINK ${prefix}/share/bash-completion/completions/${program} target)
  if(NOT target STREQUAL "real48write")
    message(FATAL_ERROR "completion of ${program}: a link to '${target}', not to real48write")
  endif()
endforeach()

# The exported target carries the language level its header needs, and its include
# directory once.
file(GLOB targets_file ${libdir}/cmake/real48tools/real48tools-targets.cmake)
file(READ ${targets_file} targets)
string(REGEX MATCH "INTERFACE_INCLUDE_DIRECTORIES \"([^\"]*)\"" _ "${targets}")
if(NOT CMAKE_MATCH_1 STREQUAL "\${_IMPORT_PREFIX}/include")
  message(FATAL_ERROR "exported include directories: '${CMAKE_MATCH_1}'")
endif()
if(NOT targets MATCHES "INTERFACE_COMPILE_FEATURES \"cxx_std_17\"")
  message(FATAL_ERROR "the exported target does not ask for C++17")
endif()

set(expected " 1.2345600000E+02| 87 FE D4 78 E9 76\n")
set(run_env ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir})

run("the CMake consumer's configure" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer
  -B ${WORK_DIR}/consumer -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_CXX_COMPILER=${CXX}
  -DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS} -DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS})
run("the CMake consumer's build" ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run("the CMake consumer" ${run_env} ${WORK_DIR}/consumer/app)
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "the CMake consumer printed '${out}'")
endif()

# pkg-config, as a Makefile or Meson build uses it: only the installed .pc file is seen.
run("pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${pkgconfig_dir} PKG_CONFIG_PATH=
  pkg-config --cflags --libs real48)
separate_arguments(pc_flags UNIX_COMMAND "${out}")
run("pkg-config --cflags" ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${pkgconfig_dir} PKG_CONFIG_PATH=
  pkg-config --cflags real48)
string(STRIP "${out}" cflags)
if(NOT cflags STREQUAL "-I${prefix}/include")
  message(FATAL_ERROR "pkg-config --cflags real48 gives '${cflags}', not the canonical -I${prefix}/include")
endif()
separate_arguments(extra_flags UNIX_COMMAND "${CONSUMER_FLAGS}")
run("the pkg-config consumer's build" ${CXX} -std=c++17 ${extra_flags}
  ${SOURCE_DIR}/consumer/main.cpp ${pc_flags} -o ${WORK_DIR}/pc-app)
run("the pkg-config consumer" ${run_env} ${WORK_DIR}/pc-app)
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "the pkg-config consumer printed '${out}'")
endif()
# Passed: nothing stays (a failure above keeps the folder to look into).
file(REMOVE_RECURSE ${WORK_DIR})
