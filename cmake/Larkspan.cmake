# One way to declare a layer: every layer is a static library with the repository root on its include path,
# so sources include each other as "platform/state/provider.h". A library's layer is its source folder;
# Layers.cmake refuses the links and includes that do not point down.
include(GoogleTest)
include(${CMAKE_CURRENT_LIST_DIR}/Warnings.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Sanitizers.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Fuzz.cmake)

# Every test program of tests/unit and tests/ui, which the sanitizer build builds and runs (label unit or ui).
add_custom_target(unit_and_ui_tests)

function(larkspan_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# A GoogleTest executable; every test case becomes a CTest test. Widget tests run on the offscreen platform.
# Programs under tests/unit and tests/ui are labelled "unit" and "ui" besides their own LABELS.
function(larkspan_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS;ENVIRONMENT" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(folder MATCHES "^tests/(unit|ui)(/|$)")
    list(PREPEND ARG_LABELS ${CMAKE_MATCH_1})
    list(REMOVE_DUPLICATES ARG_LABELS)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock larkspan_test_main)
  # The environment travels through a launcher, which discovery and every test run use alike.
  set_target_properties(${name} PROPERTIES
    CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;QT_QPA_PLATFORM=offscreen;${ARG_ENVIRONMENT}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  if(folder MATCHES "^tests/(unit|ui)(/|$)")
    add_dependencies(unit_and_ui_tests ${name})
  endif()
  # The cases are known only once ctest has run the discovery, so their labels are set by a script ctest reads
  # after it (the <target>_TESTS list the discovery leaves).
  if(ARG_LABELS)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${script}
      "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
endfunction()

# A Google Benchmark program. CI builds it and may run it briefly; it never fails on a time.
function(larkspan_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()

# A GoogleTest program of real windows: one CTest test (label "window") that runs every case on a private
# Xvfb with Qt's xcb platform. Screenshots go to <build folder of the test>/screenshots, named by
# LARKSPAN_SCREENSHOT_DIR.
function(larkspan_window_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock larkspan_test_main)
  add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/tests/support/with_xvfb.sh $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES LABELS window TIMEOUT 300
    ENVIRONMENT "LARKSPAN_SCREENSHOT_DIR=${CMAKE_CURRENT_BINARY_DIR}/screenshots")
endfunction()

# A module beside the application module, <build>/data/<FILE>.so, loaded at run time. It exports only what
# its sources mark with default visibility; its static libraries' symbols stay inside and bind there at link
# time, so loading it does not look them up. With LOADED_BY, every program that links that library gets the
# module built too, and the library's source LOADER knows the build folder's copy as the macro DEFINE (for
# programs that do not sit beside <build>/data).
function(larkspan_module name)
  cmake_parse_arguments(ARG "" "FILE;LOADED_BY;LOADER;DEFINE" "SOURCES;DEPS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${ARG_FILE}
    SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/data
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${name} PRIVATE "LINKER:--exclude-libs,ALL" "LINKER:-Bsymbolic")
  if(ARG_LOADED_BY)
    add_dependencies(${ARG_LOADED_BY} ${name})
    set_property(SOURCE ${ARG_LOADER} APPEND PROPERTY
      COMPILE_DEFINITIONS ${ARG_DEFINE}="$<TARGET_FILE:${name}>")
  endif()
endfunction()
