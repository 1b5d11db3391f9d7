# JUCE's modules are compiled once, into one static library that every module links.
add_library(orvanth_juce STATIC)

target_link_libraries(orvanth_juce
  PRIVATE
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_audio_basics
    juce::juce_audio_devices
    juce::juce_audio_formats
    juce::juce_audio_processors
    juce::juce_dsp
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_osc
  PUBLIC
    juce::juce_recommended_config_flags
    PkgConfig::AUDIO_CODECS
    # Debian's JUCE decodes images with the system's libpng and libjpeg.
    juce::pkgconfig_JUCE_IMG_LINUX_DEPS
    Threads::Threads
    ${CMAKE_DL_LIBS})

target_compile_definitions(orvanth_juce
  PUBLIC
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_APPLICATION_NAME_STRING="Orvanth"
    JUCE_APPLICATION_VERSION_STRING="${PROJECT_VERSION}"
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=0
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=1
    JUCE_ALSA=1
    JUCE_JACK=1
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_PLUGINHOST_VST3=0
    JUCE_PLUGINHOST_AU=0
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_PLUGINHOST_VST=0)

# Consumers see the same include paths and definitions as the modules were built with.
target_include_directories(orvanth_juce SYSTEM INTERFACE
  $<TARGET_PROPERTY:orvanth_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(orvanth_juce INTERFACE
  $<TARGET_PROPERTY:orvanth_juce,COMPILE_DEFINITIONS>)

# JUCE's own sources are not ours to keep warning-free.
target_compile_options(orvanth_juce PRIVATE -w)

# Under the sanitizers only our own code is instrumented: JUCE's modules are the slowest part of
# the build, and their own faults are not ours to find. Their debug information is dropped too.
if(ORVANTH_SANITIZE)
  target_compile_options(orvanth_juce PRIVATE -fno-sanitize=all -g0)
endif()
