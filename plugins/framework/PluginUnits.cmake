# Wrapper units register their plugin types from static initialisers, which no code references.
# In a static archive such a unit would be dropped by the linker, and the registration order
# would follow the archive's member order. So wrapper units are OBJECT libraries: every object is
# linked into each executable that links the library directly, in the source order set here,
# which is the order in which their static initialisers run.
#
# orvanth_plugin_units(<target> ORDER <file name>… DEPS <library>…)
#   Every .cpp below the current folder; the units named in ORDER first, in that order, then
#   the rest by path. Link the target only into executables: an OBJECT library linked into a
#   static library would land in an archive again.
function(orvanth_plugin_units name)
  cmake_parse_arguments(ARG "" "" "ORDER;DEPS" ${ARGN})
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(SORT found)

  set(ordered "")
  foreach(unit IN LISTS ARG_ORDER)
    foreach(path IN LISTS found)
      get_filename_component(file_name ${path} NAME)
      if(file_name STREQUAL unit)
        list(APPEND ordered ${path})
      endif()
    endforeach()
  endforeach()
  foreach(path IN LISTS found)
    if(NOT path IN_LIST ordered)
      list(APPEND ordered ${path})
    endif()
  endforeach()

  if(NOT ordered)
    # No units yet: offer the include path and dependencies only.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()

  add_library(${name} OBJECT ${ordered})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  orvanth_warnings(${name})
endfunction()

# Links the built-in plugin types into an executable: instruments first, then effects, which
# gives the registration order FourOsc, Sampler, FluidSynth, MultiSampler, Reverb, Delay,
# Compressor, Chorus, Phaser, EQ.
function(orvanth_link_builtin_plugins target)
  target_link_libraries(${target} PRIVATE orvanth_instruments orvanth_effects)
endfunction()
