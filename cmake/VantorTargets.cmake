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

# vantor_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [SCREENS <desktop> ...])
# A GoogleTest suite; every case becomes a ctest test. Tests run offscreen.
# SCREENS: every case runs once per desktop instead (offscreen at 96 dpi), named with the
# suffix ".Screen<desktop>"; VANTOR_TEST_SCREEN names it. A desktop is one screen "<w>x<h>",
# or several joined by '+' ("1600x1200+1280x1024"): side by side from the left, their top
# edges in line, the first one primary (the offscreen platform makes the screen whose name
# sorts first primary: they are named Screen1_<w>x<h>, Screen2_<w>x<h>, ...).
set(VANTOR_TEST_OUTPUT_DIR ${CMAKE_BINARY_DIR}/tests)

# Discovers the cases of a suite as ctest tests with the given suffix and environment.
# gtest_discover_tests hands a list-valued property on as separate values, so that only
# the first variable of an ENVIRONMENT given to it would reach the tests: the environment
# is set instead by a file of our own, which ctest reads after the discovered tests.
function(vantor_discover_tests name index suffix labels environment)
  set(suffix_args "")
  if(suffix)
    set(suffix_args TEST_SUFFIX "${suffix}")
  endif()
  set(tests ${name}_TESTS_${index})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    ${suffix_args}
    TEST_LIST ${tests}
    PROPERTIES LABELS "${labels}")
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${name}_${index}_environment.cmake)
  file(WRITE ${file}.in
    "foreach(test IN LISTS ${tests})\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES ENVIRONMENT \"${environment}\")\n"
    "endforeach()\n")
  configure_file(${file}.in ${file} COPYONLY)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

function(vantor_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;SCREENS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} vantor_failed_test_probe GTest::gtest_main GTest::gmock Threads::Threads)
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
    vantor_discover_tests(${name} 0 "" "${labels}" "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8")
  endif()
  set(index 0)
  foreach(desktop IN LISTS T_SCREENS)
    math(EXPR index "${index} + 1")
    string(REPLACE "+" ";" screens ${desktop})
    set(entries "")
    set(left 0)
    set(number 0)
    foreach(screen IN LISTS screens)
      math(EXPR number "${number} + 1")
      string(REPLACE "x" ";" size ${screen})
      list(GET size 0 width)
      list(GET size 1 height)
      if(entries)
        string(APPEND entries ", ")
      endif()
      string(APPEND entries "{ \"name\": \"Screen${number}_${screen}\", \"x\": ${left}, \"y\": 0, \"width\": ${width}, \"height\": ${height}, \"logicalDpi\": 96 }")
      math(EXPR left "${left} + ${width}")
    endforeach()
    set(config ${VANTOR_TEST_OUTPUT_DIR}/offscreen_${desktop}.json)
    file(WRITE ${config}.in "{ \"screens\": [ ${entries} ] }\n")
    configure_file(${config}.in ${config} COPYONLY)
    vantor_discover_tests(${name} ${index} ".Screen${desktop}" "${labels}"
      "QT_QPA_PLATFORM=offscreen:configfile=${config};LC_ALL=C.UTF-8;VANTOR_TEST_SCREEN=${desktop}")
  endforeach()
endfunction()
