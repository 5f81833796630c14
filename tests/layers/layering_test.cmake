# The layering checks on a tiny tree of their own: a tree that keeps the rules configures, and each case that
# breaks one fails with its one-line reason.
#   cmake -DREPO=<repository root> -DWORK=<scratch folder> -P layering_test.cmake
cmake_minimum_required(VERSION 3.25)
set(tree ${WORK}/tree)
file(REMOVE_RECURSE ${WORK})

# One static library per unit, named after its folder; the links come from the case.
set(units
  engine platform/state core/theme core/widgets features/circles/domain features/circles/data
  features/circles/presentation features/circles/providers features/profile/presentation app/shell host/linux
  tests/support)
set(root_lists "cmake_minimum_required(VERSION 3.25)\nproject(layering_fixture LANGUAGES C)\n")
string(APPEND root_lists "include(${REPO}/cmake/Layers.cmake)\n")
foreach(unit IN LISTS units)
  string(REPLACE "/" "_" target ${unit})
  file(WRITE ${tree}/${unit}/${target}.c "int ${target}(void) { return 0; }\n")
  file(WRITE ${tree}/${unit}/CMakeLists.txt "add_library(${target} STATIC ${target}.c)\n")
  string(APPEND root_lists "add_subdirectory(${unit})\n")
endforeach()
# Links that keep the rules, siblings and other areas included.
string(APPEND root_lists [[
target_link_libraries(platform_state PRIVATE engine)
target_link_libraries(core_theme PUBLIC platform_state)
target_link_libraries(core_widgets PUBLIC core_theme)
target_link_libraries(features_circles_data PUBLIC features_circles_domain core_widgets)
target_link_libraries(features_circles_presentation PUBLIC features_circles_domain features_profile_presentation)
target_link_libraries(features_circles_providers PUBLIC features_circles_data features_circles_domain)
target_link_libraries(app_shell PUBLIC features_circles_presentation features_circles_providers engine)
target_link_libraries(host_linux PUBLIC engine platform_state)
target_link_libraries(tests_support PUBLIC app_shell host_linux)
include(${CMAKE_SOURCE_DIR}/case.cmake OPTIONAL)
larkspan_check_layers()
]])
file(WRITE ${tree}/CMakeLists.txt "${root_lists}")

set(failures "")

# name | the links or includes the case adds | what the check must print (empty: it passes)
function(link_case name links expected)
  file(WRITE ${tree}/case.cmake "${links}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${tree} -B ${WORK}/build-${name}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  file(REMOVE ${tree}/case.cmake)
  expect(${name} "${result}" "${output}" "${expected}")
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

function(include_case name file header expected)
  file(WRITE ${tree}/${file} "#include \"${header}\"\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${tree} -P ${REPO}/cmake/check_includes.cmake
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  file(REMOVE ${tree}/${file})
  expect(${name} "${result}" "${output}" "${expected}")
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

function(expect name result output expected)
  string(FIND "${output}" "${expected}" at)
  if("${expected}" STREQUAL "")
    if(NOT "${result}" EQUAL 0)
      list(APPEND failures "${name}: expected to pass, got ${result}:\n${output}")
    endif()
  elseif("${result}" EQUAL 0 OR at EQUAL -1)
    list(APPEND failures "${name}: expected a failure with \"${expected}\", got ${result}:\n${output}")
  else()
    message(STATUS "${name}: refused as expected")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

link_case(rules_kept "" "")
link_case(core_links_a_feature
  "target_link_libraries(core_widgets PUBLIC features_circles_presentation)"
  "layering: core_widgets (core/widgets) links features_circles_presentation (features/circles/presentation): core may use only core, platform and libraries")
link_case(presentation_links_data
  "target_link_libraries(features_circles_presentation PRIVATE features_circles_data)"
  "layering: features_circles_presentation (features/circles/presentation) links features_circles_data (features/circles/data): a feature's presentation may use only presentation, domain")
link_case(presentation_links_the_providers
  "target_link_libraries(features_circles_presentation PRIVATE features_circles_providers)"
  "a feature's presentation may use only presentation, domain")
link_case(data_links_presentation
  "target_link_libraries(features_circles_data PRIVATE features_profile_presentation)"
  "a feature's data may use only data, domain")
link_case(platform_links_core_privately
  "target_link_libraries(platform_state PRIVATE core_theme)"
  "layering: platform_state (platform/state) links core_theme (core/theme): platform may use only platform, engine and libraries")
link_case(host_links_app
  "target_link_libraries(host_linux PRIVATE app_shell)"
  "layering: host_linux (host/linux) links app_shell (app/shell): host may use only host, engine, platform and libraries")
link_case(a_layer_links_tests
  "target_link_libraries(engine PRIVATE tests_support)"
  "layering: engine (engine) links tests_support (tests/support): engine may use only engine and libraries")
link_case(siblings_both_ways
  "target_link_libraries(core_theme PRIVATE core_widgets)"
  "layering: a cycle of links: core_theme -> core_widgets -> core_theme")

include_case(includes_keep_the_rules features/circles/presentation/ok.cpp
  "features/profile/presentation/person_avatar.h" "")
include_case(core_includes_app core/widgets/bad.cpp "app/shell/home_shell.h"
  "layering: core/widgets/bad.cpp includes app/shell/home_shell.h: core may use only core, platform and libraries")
include_case(presentation_includes_data features/circles/presentation/bad.h
  "features/circles/data/circle_source.h"
  "layering: features/circles/presentation/bad.h includes features/circles/data/circle_source.h: a feature's presentation may use only presentation, domain")

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
