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
  set(props ENVIRONMENT "ORVANTH_BINARY=$<TARGET_FILE_DIR:${name}>/orvanth;ORVANTH_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(locks)
    list(APPEND props RESOURCE_LOCK "${locks}")
  endif()
  if(ARG_SHARED_PROCESS)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT
      "ORVANTH_BINARY=$<TARGET_FILE_DIR:${name}>/orvanth;ORVANTH_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    if(locks)
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${locks}")
    endif()
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  endif()
endfunction()
