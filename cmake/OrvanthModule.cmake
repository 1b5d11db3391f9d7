# Warnings for our own code; errors under CI.
function(orvanth_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor)
  if(ORVANTH_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(ORVANTH_SANITIZE)
    # GCC's flow analysis is unreliable on sanitizer-instrumented code (std::regex, std::function).
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()

# One static library per module folder: every .cpp in the folder (and below), headers found
# from the repository root ("engine/Edit.h", "logging/DAWLogger.h", …).
function(orvanth_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # A module that has no code yet still offers its include path and dependencies.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  orvanth_warnings(${name})
endfunction()
