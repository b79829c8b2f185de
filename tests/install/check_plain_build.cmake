# SPDX-License-Identifier: MIT
# The build a newcomer makes: `cmake -S . -B b && cmake --build b` on a machine with a
# compiler and CMake only. GoogleTest and libvterm are hidden from find_package and
# pkg-config; the configure must still succeed, name what the tests lack and how to get it,
# and build both programs (without a C++ run-time library) and the library, here as a
# shared one that is then installed and used. The test presets' R48_TESTS=ON must refuse
# the same machine at configure.
# -DPROJECT_DIR, -DWORK_DIR, -DCXX, -DREADELF, -DINSTALL_TEST_DIR (tests/install).
function(configure build_dir)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${WORK_DIR}/no-pkgconfig
      PKG_CONFIG_PATH= ${CMAKE_COMMAND} -S ${PROJECT_DIR} -B ${build_dir}
      -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_CXX_COMPILER=${CXX} ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(rc ${rc} PARENT_SCOPE)
  string(REGEX REPLACE "[ \n]+" " " out "${out}")  # CMake wraps its messages
  set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/no-pkgconfig)

configure(${WORK_DIR}/required -DR48_TESTS=ON)
if(rc EQUAL 0 OR NOT out MATCHES "GoogleTest.*libvterm.*scripts/install-deps")
  message(FATAL_ERROR "R48_TESTS=ON configured without the test packages (${rc}):\n${out}")
endif()

set(build ${WORK_DIR}/build)
configure(${build} -DBUILD_SHARED_LIBS=ON)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the default configure failed without the test packages:\n${out}")
endif()
if(NOT out MATCHES "Missing for the tests: GoogleTest [^.]*libvterm[^.]*\\. Run scripts/install-deps")
  message(FATAL_ERROR "the configure does not say what the tests lack:\n${out}")
endif()
# No build type given: an optimised one.
file(STRINGS ${build}/CMakeCache.txt build_type REGEX "^CMAKE_BUILD_TYPE:")
file(READ ${build}/compile_commands.json commands)
if(NOT build_type STREQUAL "CMAKE_BUILD_TYPE:STRING=Release" OR NOT commands MATCHES " -O3 ")
  message(FATAL_ERROR "the plain configure did not choose an optimised build: ${build_type}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} -j 4
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the default build failed:\n${out}")
endif()
if(EXISTS ${build}/tests/support)
  message(FATAL_ERROR "tests were configured although their packages are missing")
endif()

# The programs that take no C++ run-time (tools/CMakeLists.txt lists them): each its own
# static copy of everything, nothing but the C library.
file(READ ${build}/c_only_programs.txt c_only_programs)
if(NOT c_only_programs)
  message(FATAL_ERROR "the build lists no programs")
endif()
foreach(tool ${c_only_programs})
  execute_process(COMMAND ${READELF} -d ${build}/tools/${tool} OUTPUT_VARIABLE dynamic
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${tool} was not built")
  endif()
  if(dynamic MATCHES "libstdc\\+\\+|libc\\+\\+|libreal48|libgcc_s")
    message(FATAL_ERROR "${tool} needs more than the C library:\n${dynamic}")
  endif()
endforeach()
file(GLOB library ${build}/real48/libreal48.so.*.*.*)
execute_process(COMMAND ${READELF} -d ${library} OUTPUT_VARIABLE dynamic)
if(NOT dynamic MATCHES "SONAME\\)[^\n]*\\[libreal48\\.so\\.[0-9]+\\]")
  message(FATAL_ERROR "libreal48 has no versioned SONAME:\n${dynamic}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${build} -DWORK_DIR=${WORK_DIR}/install
    -DSOURCE_DIR=${INSTALL_TEST_DIR} -DCXX=${CXX} -P ${INSTALL_TEST_DIR}/check_install.cmake
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the shared library does not serve other projects")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
