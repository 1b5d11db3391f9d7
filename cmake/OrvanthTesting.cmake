# orvanth_add_test(<name> SOURCES a.cpp b.cpp DEPS lib… [PROTOCOL] [DEVICE])
#   One GoogleTest executable, each test case registered with CTest.
#   PROTOCOL: the tests drive the real server over UDP ports 9000/9001. Where namespaces can be
#             made (tests/support/run-isolated.sh), each test runs in a network namespace of its
#             own and protocol tests run side by side; elsewhere they never run at the same time
#             as other protocol tests.
#   DEVICE:   the tests start their own JACK server; they run one at a time. Where namespaces can
#             be made, each test also gets a private /dev/shm, so no other JACK server or client
#             on the machine can disturb its clients' opening.
#   SHARED_PROCESS: the whole executable is one CTest test, so the cases of a suite run in one
#             process and can share what SetUpTestSuite starts (one server for many requests).
# ORVANTH_ISOLATED_TESTS: AUTO (namespaces where they can be made: root, or user namespaces
# allowed), ON (required) or OFF.
set(ORVANTH_ISOLATED_TESTS AUTO CACHE STRING "Run protocol and device tests in namespaces of their own")
set_property(CACHE ORVANTH_ISOLATED_TESTS PROPERTY STRINGS AUTO ON OFF)
set(ORVANTH_ISOLATED_LAUNCHER ${PROJECT_SOURCE_DIR}/tests/support/run-isolated.sh)
set(orvanth_isolated FALSE)
if(NOT ORVANTH_ISOLATED_TESTS STREQUAL "OFF")
  execute_process(COMMAND ${ORVANTH_ISOLATED_LAUNCHER} --network --shm true
                  RESULT_VARIABLE isolated_result OUTPUT_QUIET ERROR_QUIET)
  if(isolated_result EQUAL 0)
    set(orvanth_isolated TRUE)
    message(STATUS "Protocol tests: each in a network namespace of its own, side by side")
  elseif(ORVANTH_ISOLATED_TESTS STREQUAL "ON")
    message(FATAL_ERROR "ORVANTH_ISOLATED_TESTS=ON but ${ORVANTH_ISOLATED_LAUNCHER} cannot make namespaces here")
  else()
    message(STATUS "Protocol tests: one at a time on the host's ports (no namespaces can be made here)")
  endif()
endif()

function(orvanth_add_test name)
  cmake_parse_arguments(ARG "PROTOCOL;DEVICE;SHARED_PROCESS" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} orvanth_test_main GTest::gtest GTest::gmock)
  orvanth_warnings(${name})
  set(locks "")
  set(isolation "")
  if(ARG_PROTOCOL)
    add_dependencies(${name} orvanth)
    if(orvanth_isolated)
      list(APPEND isolation --network)
    else()
      list(APPEND locks osc_ports)
    endif()
  endif()
  if(ARG_DEVICE)
    list(APPEND locks audio_device)
    if(orvanth_isolated)
      list(APPEND isolation --shm)
    endif()
  endif()
  if(isolation)
    # CTest starts the test (and the listing of its cases) through the launcher.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${ORVANTH_ISOLATED_LAUNCHER};${isolation};--")
  endif()
  set(environment "ORVANTH_BINARY=$<TARGET_FILE_DIR:${name}>/orvanth;ORVANTH_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(ORVANTH_THREAD_SANITIZE)
    # Every report is kept (not only the first), against the few known third-party ones.
    string(APPEND environment ";TSAN_OPTIONS=halt_on_error=0:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/tests/support/tsan-suppressions.txt")
  endif()
  if(ARG_SHARED_PROCESS)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
    if(locks)
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${locks}")
    endif()
  else()
    # The discovered cases get their properties from a file that CTest reads after the list of
    # cases: gtest_discover_tests(PROPERTIES) splits list values, which dropped the second
    # environment entry and turned RESOURCE_LOCK into a property name, so locks never held.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_TESTS)
    set(case_properties "ENVIRONMENT \"${environment}\"")
    if(locks)
      string(APPEND case_properties " RESOURCE_LOCK \"${locks}\"")
    endif()
    file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake CONTENT
      "foreach(case IN LISTS ${name}_TESTS)\n  set_tests_properties(\"\${case}\" PROPERTIES ${case_properties})\nendforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  endif()
endfunction()
