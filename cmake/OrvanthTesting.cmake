# orvanth_add_test(<name> SOURCES a.cpp b.cpp DEPS lib… [PROTOCOL] [DEVICE])
#   One GoogleTest executable, each test case registered with CTest.
#   PROTOCOL: the tests drive the real server over UDP ports 9000/9001, so they never run at
#             the same time as other protocol tests.
#   DEVICE:   the tests start their own JACK server; they run one at a time too.
#   SHARED_PROCESS: the whole executable is one CTest test, so the cases of a suite run in one
#             process and can share what SetUpTestSuite starts (one server for many requests).
function(orvanth_add_test name)
  cmake_parse_arguments(ARG "PROTOCOL;DEVICE;SHARED_PROCESS" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} orvanth_test_main GTest::gtest GTest::gmock)
  orvanth_warnings(${name})
  set(locks "")
  if(ARG_PROTOCOL)
    list(APPEND locks osc_ports)
    add_dependencies(${name} orvanth)
  endif()
  if(ARG_DEVICE)
    list(APPEND locks audio_device)
  endif()
  set(environment "ORVANTH_BINARY=$<TARGET_FILE_DIR:${name}>/orvanth;ORVANTH_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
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
