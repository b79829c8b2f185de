# SPDX-License-Identifier: MIT
# Installs a build into a fresh prefix and builds a C99 program against it with the flags
# that pkg-config gives, as a C project's Makefile would, warnings as errors; then runs it.
# -DBUILD_DIR, -DWORK_DIR, -DSOURCE (the C program), -DCC (the C compiler) and
# -DCONSUMER_FLAGS (the sanitizer flags of the build, if any) and -DCONSUMER_LIBS (what a
# sanitized library needs linked after it, if anything).
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../install/run_step.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
if(NOT EXISTS ${prefix}/include/real48/real48_c.h)
  message(FATAL_ERROR "not installed: include/real48/real48_c.h")
endif()
file(GLOB pkgconfig_dirs ${prefix}/lib*/pkgconfig ${prefix}/lib/*/pkgconfig)
list(GET pkgconfig_dirs 0 pkgconfig_dir)
get_filename_component(libdir ${pkgconfig_dir} DIRECTORY)

run("pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${pkgconfig_dir} PKG_CONFIG_PATH=
  pkg-config --cflags --libs real48)
separate_arguments(pc_flags UNIX_COMMAND "${out}")
separate_arguments(extra_flags UNIX_COMMAND "${CONSUMER_FLAGS}")
separate_arguments(extra_libs UNIX_COMMAND "${CONSUMER_LIBS}")
# -lm for signbit and NAN's friends on C libraries that keep them apart.
run("the C99 consumer's build" ${CC} -std=c99 -Wall -Wextra -pedantic -Werror ${extra_flags}
  ${SOURCE} ${pc_flags} -lm ${extra_libs} -o ${WORK_DIR}/c-app)
run("the C99 consumer" ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${WORK_DIR}/c-app)
if(NOT out MATCHES "^[0-9]+ checks, 0 failed\n$")
  message(FATAL_ERROR "the C99 consumer printed:\n${out}")
endif()
message(STATUS "${out}")
# Passed: nothing stays (a failure above keeps the folder to look into).
file(REMOVE_RECURSE ${WORK_DIR})
