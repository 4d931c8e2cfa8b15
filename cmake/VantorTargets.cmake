# Helpers shared by every deliverable's CMakeLists.txt.

# vantor_file_version(<target> <major> <minor> <third> <fourth>)
# Stamps the target's file version into its ELF file (section ".vantor_version"),
# where GetFileVersionString reads it back, for the target itself or for any file.
function(vantor_file_version target major minor third fourth)
  set(src ${CMAKE_CURRENT_BINARY_DIR}/${target}_file_version.c)
  file(WRITE ${src}.in
"/* Generated: the file version record of ${target}. */
#include <stdint.h>
__attribute__((used, visibility(\"hidden\"), section(\".vantor_version\")))
const struct { char magic[8]; uint16_t parts[4]; } vantor_file_version_record = {
  {'V','N','T','R','V','E','R','1'}, {${major}, ${minor}, ${third}, ${fourth}}};
")
  configure_file(${src}.in ${src} COPYONLY)
  target_sources(${target} PRIVATE ${src})
endfunction()

# Shared libraries and plug-ins link with every symbol resolved, except in the
# fuzz build, where the sanitizer runtime lives in the harness program only.
if(VANTOR_FUZZ)
  set(VANTOR_NO_UNDEFINED "")
else()
  set(VANTOR_NO_UNDEFINED -Wl,--no-undefined)
endif()

# vantor_plugin(<name> [LINKABLE] SOURCES ... EXPORTS sym ... [LIBS ...])
# A library the system finds by its file name: "<name>.so" in the program folder,
# no "lib" prefix, hidden visibility, only the listed C exports, bound to itself
# so that each plug-in keeps its own copy of the support library's state.
# LINKABLE: a shared library that another plug-in links (DT_NEEDED "<name>.so",
# found beside it through $ORIGIN) rather than one only loaded by name.
function(vantor_plugin name)
  cmake_parse_arguments(P "LINKABLE" "" "SOURCES;EXPORTS;LIBS" ${ARGN})
  if(P_LINKABLE)
    add_library(${name} SHARED ${P_SOURCES})
  else()
    add_library(${name} MODULE ${P_SOURCES})
  endif()
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so"
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.exports.map)
  set(body "{\n  global:\n")
  foreach(sym IN LISTS P_EXPORTS)
    string(APPEND body "    ${sym};\n")
  endforeach()
  string(APPEND body "  local: *;\n};\n")
  file(WRITE ${map}.in "${body}")
  configure_file(${map}.in ${map} COPYONLY)
  target_link_options(${name} PRIVATE -Wl,--version-script=${map} -Wl,-Bsymbolic ${VANTOR_NO_UNDEFINED})
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map})
  if(P_LIBS)
    target_link_libraries(${name} PRIVATE ${P_LIBS})
  endif()
endfunction()

# vantor_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [SCREENS <w>x<h> ...])
# A GoogleTest suite; every case becomes a ctest test. Tests run offscreen.
# SCREENS: every case runs once per screen size instead (offscreen with one screen of that
# size at 96 dpi), named with the suffix ".Screen<w>x<h>"; VANTOR_TEST_SCREEN names it.
set(VANTOR_TEST_OUTPUT_DIR ${CMAKE_BINARY_DIR}/tests)
function(vantor_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;SCREENS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VANTOR_TEST_OUTPUT_DIR})
  target_compile_definitions(${name} PRIVATE
    VANTOR_DIST_DIR="${VANTOR_DIST_DIR}"
    VANTOR_TEST_BINARY_DIR="${VANTOR_TEST_OUTPUT_DIR}"
    VANTOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set(labels unit)
  if(T_LABELS)
    set(labels ${T_LABELS})
  endif()
  if(NOT T_SCREENS)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      NO_PRETTY_VALUES
      PROPERTIES LABELS "${labels}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8")
  endif()
  foreach(screen IN LISTS T_SCREENS)
    string(REPLACE "x" ";" size ${screen})
    list(GET size 0 width)
    list(GET size 1 height)
    set(config ${VANTOR_TEST_OUTPUT_DIR}/offscreen_${screen}.json)
    file(WRITE ${config}.in "{ \"screens\": [ { \"name\": \"Screen${screen}\", \"x\": 0, \"y\": 0, \"width\": ${width}, \"height\": ${height}, \"logicalDpi\": 96 } ] }\n")
    configure_file(${config}.in ${config} COPYONLY)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      NO_PRETTY_VALUES
      TEST_SUFFIX ".Screen${screen}"
      PROPERTIES LABELS "${labels}" ENVIRONMENT
        "QT_QPA_PLATFORM=offscreen:configfile=${config};LC_ALL=C.UTF-8;VANTOR_TEST_SCREEN=${screen}")
  endforeach()
endfunction()
