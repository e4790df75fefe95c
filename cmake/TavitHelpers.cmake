# Adds every immediate subfolder of the current source folder that has a CMakeLists.txt,
# in name order. Targets may link to targets defined in later folders.
# TAVIT_SKIP_FOLDERS (a list of paths relative to the source root) leaves folders out of a local build.
set(TAVIT_SKIP_FOLDERS "" CACHE STRING "Source folders to leave out of this build")
function(tavit_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    file(RELATIVE_PATH path ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${child})
    if(path IN_LIST TAVIT_SKIP_FOLDERS)
      continue()
    endif()
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Every header compiles on its own: a unity build (and a file that happens to include something first) hides
# a header that uses what it does not include. tavit_headers_alone(<target> header... [LIBS target...]
# [NAME check]) makes one source per header that includes it alone, parsed with what <target> is compiled
# with (its include folders, definitions and options, what it links when it is a library, and LIBS) in an
# object library (NAME names it when <target> has one already). The target tavit_headers_alone builds them
# all; with TAVIT_CHECK_HEADERS (which scripts/build turns on) they are part of the default build, beside the
# objects of the headers' own targets. The compiler only parses (-fsyntax-only: no code is made), and the
# launcher cmake/parsed-only gives the build an empty object for each header that passed, so that only a
# changed header (or one it includes) is parsed again. tavit_add_module and tavit_add_test check the headers
# of their own folders; a target made by hand names its headers itself.
option(TAVIT_CHECK_HEADERS "Parse every header on its own in the default build" OFF)
add_custom_target(tavit_headers_alone)
function(tavit_headers_alone target)
  cmake_parse_arguments(H "" "NAME" "LIBS" ${ARGN})
  if(NOT H_UNPARSED_ARGUMENTS)
    return()
  endif()
  set(sources "")
  foreach(header IN LISTS H_UNPARSED_ARGUMENTS)
    get_filename_component(header ${header} ABSOLUTE)
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${header})
    set(source ${CMAKE_CURRENT_BINARY_DIR}/headers_alone/${relative}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${relative}\"\n")
    list(APPEND sources ${source})
  endforeach()
  set(check ${target}_headers_alone)
  if(H_NAME)
    set(check ${H_NAME})
  endif()
  if(TAVIT_CHECK_HEADERS)
    add_library(${check} OBJECT ${sources})
  else()
    add_library(${check} OBJECT EXCLUDE_FROM_ALL ${sources})
  endif()
  set(launcher ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/parsed-only ${CMAKE_CXX_COMPILER_LAUNCHER})
  set_target_properties(${check} PROPERTIES UNITY_BUILD OFF CXX_COMPILER_LAUNCHER "${launcher}")
  target_include_directories(${check} PRIVATE ${CMAKE_SOURCE_DIR}
    $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
  target_compile_definitions(${check} PRIVATE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
  # Parsed as an unoptimised compile would see it (no code is made, so none is worth optimising).
  target_compile_options(${check} PRIVATE $<TARGET_PROPERTY:${target},COMPILE_OPTIONS> -O0 -fsyntax-only
    $<$<CXX_COMPILER_ID:GNU>:-Wsubobject-linkage>)
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "EXECUTABLE")
    list(PREPEND H_LIBS ${target})
  endif()
  target_link_libraries(${check} PRIVATE ${H_LIBS})
  add_dependencies(tavit_headers_alone ${check})
endfunction()
# tavit_add_module(<target>
#     [SOURCES file...]                 default: every .cpp under src/ of the current folder
#     [DEPS target...]                  public dependencies (users of the module see them)
#     [PRIVATE_DEPS target...]          dependencies of the implementation only
#     [TEST_DEPS target...] [TEST_EXPORTS] [TEST_LABELS label...] [TEST_WRAPPER cmd...]
#     [TEST_ENVIRONMENT VAR=value...])
#
# One module: a static library (an interface library when it has no sources) whose public headers are
# the folder's include/, the alias tavit::<name> (<target> without its "tavit_" prefix), and one test
# program, <target>_tests, made of every .cpp in the mirrored folder of tests/ (tests/platform/async for
# platform/async). TEST_EXPORTS makes the test program export its symbols, as a host of the add-in
# library must (the library finds the host's routines in the process). TEST_WRAPPER runs the cases
# under a command (xvfb-run, dbus-run-session ...).
function(tavit_add_module target)
  cmake_parse_arguments(M "TEST_EXPORTS" ""
    "SOURCES;DEPS;PRIVATE_DEPS;TEST_DEPS;TEST_LABELS;TEST_WRAPPER;TEST_ENVIRONMENT" ${ARGN})
  if(NOT M_SOURCES)
    file(GLOB_RECURSE M_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  endif()
  string(REGEX REPLACE "^tavit_" "" short ${target})
  if(M_SOURCES)
    add_library(${target} STATIC ${M_SOURCES})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
      target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
    endif()
    target_link_libraries(${target} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  else()
    add_library(${target} INTERFACE)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
      target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    endif()
    target_link_libraries(${target} INTERFACE ${M_DEPS})
  endif()
  add_library(tavit::${short} ALIAS ${target})
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/include/*.h
    ${CMAKE_CURRENT_SOURCE_DIR}/src/*.h)
  tavit_headers_alone(${target} ${headers} LIBS ${M_PRIVATE_DEPS})

  if(NOT TAVIT_BUILD_TESTS)
    return()
  endif()
  file(RELATIVE_PATH module_path ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${module_path}/*.cpp)
  if(NOT test_sources)
    return()
  endif()
  set(options "")
  if(M_TEST_EXPORTS)
    list(APPEND options EXPORTS)
  endif()
  tavit_add_test(NAME ${target}_tests SOURCES ${test_sources} LIBS ${target} ${M_TEST_DEPS}
    LABELS ${M_TEST_LABELS} WRAPPER ${M_TEST_WRAPPER} ENVIRONMENT ${M_TEST_ENVIRONMENT} ${options})
endfunction()

# Test files compiled on their own in a unity build: the sequence-check test switches the checks on before
# any header; two tests name a file-local of their own as another file of their program does (kDeviceGrant,
# Outcome).
set(TAVIT_TESTS_OUTSIDE_BATCHES tests/platform/async/SequenceCheckTest.cpp
  tests/addin/oauth2/OAuth2SecretShapesTest.cpp tests/addin/updates/AddinUpdaterStartupTest.cpp)

# How many times longer than on a quiet machine the tests may take: a test's ctest limit is its base times
# this scale, and the scale reaches its scripts and programs as TAVIT_TEST_TIME_SCALE, by which every wait
# of theirs is its own base times the scale too (a wait that runs out fails a check that says what it
# waited for, inside the test's limit; a test program's own waits are tavit/testing/Wait.h's limits times
# the scale), as is the limit of listing a test program's cases. Each sanitizer's tree raises it
# (scripts/sanitize).
set(TAVIT_TEST_TIME_SCALE 1 CACHE STRING "Factor of the tests' limits and of their scripts' and programs' waits")
if(NOT TAVIT_TEST_TIME_SCALE MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "TAVIT_TEST_TIME_SCALE must be a whole number of 1 or more, not '${TAVIT_TEST_TIME_SCALE}'")
endif()

# tavit_test_limit(SECONDS base TESTS name...): the tests' ctest limit, `base` seconds times the scale, and
# the scale in their environment (added to what they have).
function(tavit_test_limit)
  cmake_parse_arguments(L "" "SECONDS" "TESTS" ${ARGN})
  math(EXPR limit "${L_SECONDS} * ${TAVIT_TEST_TIME_SCALE}")
  set_tests_properties(${L_TESTS} PROPERTIES TIMEOUT ${limit})
  set_property(TEST ${L_TESTS} APPEND PROPERTY ENVIRONMENT TAVIT_TEST_TIME_SCALE=${TAVIT_TEST_TIME_SCALE})
endfunction()

# tavit_add_test(NAME name SOURCES ... [LIBS ...] [LABELS ...] [EXPORTS] [WRAPPER cmd...] [ENVIRONMENT VAR=value...])
# One GoogleTest program; its cases are discovered when the tests run, and each case runs in a process
# of its own. For tests that are not a module's own (tavit_add_module makes those).
function(tavit_add_test)
  cmake_parse_arguments(T "EXPORTS" "NAME" "SOURCES;LIBS;LABELS;WRAPPER;ENVIRONMENT" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  # Every test program runs with the sequence checks on (SequenceCheck.h), whatever the build type.
  add_executable(${T_NAME} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/tests/SequenceChecksOn.cpp)
  foreach(source IN LISTS T_SOURCES)
    get_filename_component(absolute ${source} ABSOLUTE)
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${absolute})
    if(relative IN_LIST TAVIT_TESTS_OUTSIDE_BATCHES)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} tavit_async GTest::gmock GTest::gtest_main)
  # The headers beside the program's sources.
  set(test_headers "")
  foreach(source IN LISTS T_SOURCES)
    get_filename_component(folder ${source} DIRECTORY)
    file(GLOB headers CONFIGURE_DEPENDS ${folder}/*.h)
    list(APPEND test_headers ${headers})
  endforeach()
  list(REMOVE_DUPLICATES test_headers)
  tavit_headers_alone(${T_NAME} ${test_headers} LIBS ${T_LIBS} tavit_async GTest::gmock)
  # Helpers every test program may use (tavit/testing/...).
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  # The test code itself is compiled for a short build (it is most of the tree's compile time; -O0 costs its
  # batches 12 to 14% less than -O1, which costs half of -O3); the libraries it tests keep the configuration's
  # optimisation.
  target_compile_options(${T_NAME} PRIVATE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O0>)
  if(T_EXPORTS)
    set_target_properties(${T_NAME} PROPERTIES ENABLE_EXPORTS ON)
  endif()
  if(T_WRAPPER)
    set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR "${T_WRAPPER}")
  endif()
  # Listing a program's cases starts the program: a minute, times the scale (a sanitized program's start-up
  # reads its whole runtime in).
  math(EXPR discovery_limit "60 * ${TAVIT_TEST_TIME_SCALE}")
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${discovery_limit}
    TEST_PREFIX "${T_NAME}." TEST_LIST ${T_NAME}_TESTS)
  # The discovered cases' properties: GoogleTest's discovery passes its PROPERTIES on as one flat list, which
  # splits a value that is itself a list (two labels, two variables) into names and values of their own. A
  # script that ctest reads after the discovery's sets them on every case whole. A program that was not
  # built stands as one failing test with the same labels, so a run of those labels does not skip it.
  set(labels "${T_LABELS}")
  set(environment ${T_ENVIRONMENT} TAVIT_TEST_TIME_SCALE=${TAVIT_TEST_TIME_SCALE})
  math(EXPR limit "600 * ${TAVIT_TEST_TIME_SCALE}")
  set(properties_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_properties.cmake)
  file(CONFIGURE OUTPUT ${properties_file} @ONLY CONTENT [=[
if(DEFINED @T_NAME@_TESTS)
  set(tavit_tests ${@T_NAME@_TESTS})
else()
  set(tavit_tests @T_NAME@_NOT_BUILT)
endif()
foreach(tavit_test IN LISTS tavit_tests)
  set_tests_properties("${tavit_test}" PROPERTIES
    LABELS [==[@labels@]==] TIMEOUT @limit@ ENVIRONMENT [==[@environment@]==])
endforeach()
]=])
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties_file})
endfunction()

# Tests that need a display (label "display") run under a virtual X server of their own
# (scripts/with-xvfb) when Xvfb is installed: pass ${TAVIT_DISPLAY_WRAPPER} as their TEST_WRAPPER. Without
# it they use the session's display, and skip when there is none; TAVIT_TESTS_UNDER_XVFB tells them which
# applies. TAVIT_XVFB_RUN names the wrapper when there is one.
find_program(TAVIT_XVFB_SERVER Xvfb)
find_program(TAVIT_XAUTH xauth)
set(TAVIT_XVFB_RUN "")
set(TAVIT_DISPLAY_WRAPPER "")
if(TAVIT_XVFB_SERVER AND TAVIT_XAUTH)
  set(TAVIT_XVFB_RUN ${CMAKE_SOURCE_DIR}/scripts/with-xvfb)
  set(TAVIT_DISPLAY_WRAPPER ${TAVIT_XVFB_RUN})
endif()
function(tavit_display_test target)
  if(TARGET ${target} AND TAVIT_XVFB_RUN)
    target_compile_definitions(${target} PRIVATE TAVIT_TESTS_UNDER_XVFB=1)
  endif()
endfunction()
