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

# tavit_add_test(NAME name SOURCES ... [LIBS ...] [LABELS ...] [EXPORTS] [WRAPPER cmd...])
# One GoogleTest executable; its cases are discovered when the tests run.
# EXPORTS makes the executable export its symbols (the host routines the library looks up).
# WRAPPER runs the cases under a command (xvfb-run, dbus-run-session ...).
function(tavit_add_test)
  cmake_parse_arguments(T "EXPORTS" "NAME" "SOURCES;LIBS;LABELS;WRAPPER" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  if(T_EXPORTS)
    set_target_properties(${T_NAME} PROPERTIES ENABLE_EXPORTS ON)
  endif()
  if(T_WRAPPER)
    set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR "${T_WRAPPER}")
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT 300
    TEST_PREFIX "${T_NAME}.")
endfunction()
