# The layering the build enforces. A target's layer is the first folder of its source folder, a file's the
# first folder of its path; dependencies point down only:
#
#   host     -> engine, platform
#   app      -> features, core, platform, engine
#   features -> core, platform
#   core     -> platform
#   platform -> engine
#   engine   -> (libraries only)
#   tests, bench, fuzz -> anything; nothing links them
#
# Every layer may link libraries from outside the project. Inside a layer, sibling folders (core/widgets and
# core/theme, platform/firebase and platform/state, app/router and app/shell) may link each other as long as
# the links between the project's targets form no cycle; two folders may still use each other through
# different targets (app_router links app_shell, which links app_routes), and includes between siblings are
# not checked. Inside features/<area>/, the part decides:
#
#   domain       -> domain                    values, interfaces, and the provider declarations screens read
#   data         -> data, domain              sources of the area's values
#   presentation -> presentation, domain      screens and views; never data
#   providers    -> providers, data, domain   the wiring of data into the providers that domain declares
#
# of its own area or of another. Checked at the end of configuration for every target's links
# (larkspan_check_layers) and by CTest for every include between the layers' sources (check_includes.cmake).

set(_larkspan_layers engine platform core features app host tests)
set(_larkspan_may_use_engine engine)
set(_larkspan_may_use_platform platform engine)
set(_larkspan_may_use_core core platform)
set(_larkspan_may_use_features features core platform)
set(_larkspan_may_use_app app features core platform engine)
set(_larkspan_may_use_host host engine platform)
set(_larkspan_may_use_tests tests host app features core platform engine)
set(_larkspan_feature_parts domain data presentation providers)
set(_larkspan_part_may_use_domain domain)
set(_larkspan_part_may_use_data data domain)
set(_larkspan_part_may_use_presentation presentation domain)
set(_larkspan_part_may_use_providers providers data domain)

# The unit of a path relative to the repository root ("features/circles/data/x.h", "core/widgets"): the
# folders that the rules read, as "<layer>" or "features/<area>/<part>"; empty outside every layer.
function(larkspan_layer_unit path out)
  string(REPLACE "/" ";" segments "${path}")
  list(LENGTH segments count)
  set(unit "")
  if(count GREATER 0)
    list(GET segments 0 layer)
    if(layer STREQUAL "bench" OR layer STREQUAL "fuzz")
      set(layer tests)
    endif()
    if(layer IN_LIST _larkspan_layers)
      set(unit ${layer})
      if(layer STREQUAL "features")
        set(area "")
        set(part "")
        if(count GREATER 1)
          list(GET segments 1 area)
        endif()
        if(count GREATER 2)
          list(GET segments 2 part)
        endif()
        set(unit "features/${area}/${part}")
      endif()
    endif()
  endif()
  set(${out} "${unit}" PARENT_SCOPE)
endfunction()

# Empty when a unit may use another (or either is outside every layer), else the one-line reason it may not.
function(larkspan_layer_refusal from to out)
  set(reason "")
  string(REGEX REPLACE "/.*" "" from_layer "${from}")
  string(REGEX REPLACE "/.*" "" to_layer "${to}")
  if(from STREQUAL "" OR to STREQUAL "")
  elseif(NOT to_layer IN_LIST _larkspan_may_use_${from_layer})
    string(REPLACE ";" ", " allowed "${_larkspan_may_use_${from_layer}}")
    set(reason "${from_layer} may use only ${allowed} and libraries")
  elseif(from_layer STREQUAL "features" AND to_layer STREQUAL "features")
    string(REGEX REPLACE ".*/" "" from_part "${from}")
    string(REGEX REPLACE ".*/" "" to_part "${to}")
    if(NOT from_part IN_LIST _larkspan_feature_parts OR NOT to_part IN_LIST _larkspan_feature_parts)
      set(reason "a feature's code lives in features/<area>/{domain,data,presentation,providers}")
    elseif(NOT to_part IN_LIST _larkspan_part_may_use_${from_part})
      string(REPLACE ";" ", " allowed "${_larkspan_part_may_use_${from_part}}")
      set(reason "a feature's ${from_part} may use only ${allowed}")
    endif()
  endif()
  set(${out} "${reason}" PARENT_SCOPE)
endfunction()

# The unit of a target, that of its source folder, and the folder relative to the root.
function(_larkspan_target_unit target out_unit out_folder)
  get_target_property(dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${dir}")
  larkspan_layer_unit("${folder}" unit)
  set(${out_unit} "${unit}" PARENT_SCOPE)
  set(${out_folder} "${folder}" PARENT_SCOPE)
endfunction()

function(_larkspan_collect_targets dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  set_property(GLOBAL APPEND PROPERTY _larkspan_all_targets ${targets})
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    _larkspan_collect_targets(${child})
  endforeach()
endfunction()

# The project's targets that a target links directly, public, private and interface links alike.
function(_larkspan_project_links target out)
  set(links "")
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(items ${target} ${property})
    if(NOT items)
      continue()
    endif()
    foreach(item IN LISTS items)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
      if(item MATCHES "^::@" OR item MATCHES "\\$<" OR NOT TARGET "${item}")
        continue()
      endif()
      get_target_property(aliased ${item} ALIASED_TARGET)
      if(aliased)
        set(item ${aliased})
      endif()
      get_target_property(imported ${item} IMPORTED)
      if(NOT imported)
        list(APPEND links ${item})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES links)
  set(${out} "${links}" PARENT_SCOPE)
endfunction()

# Depth-first search for a cycle through `target`; appends "a -> b -> a" to the global list of cycles.
function(_larkspan_visit target path)
  get_property(state GLOBAL PROPERTY _larkspan_visit_${target})
  if(state STREQUAL "done")
    return()
  endif()
  if(state STREQUAL "open")
    list(FIND path ${target} at)
    list(SUBLIST path ${at} -1 cycle)
    list(APPEND cycle ${target})
    string(REPLACE ";" " -> " cycle "${cycle}")
    set_property(GLOBAL APPEND PROPERTY _larkspan_cycles "${cycle}")
    return()
  endif()
  set_property(GLOBAL PROPERTY _larkspan_visit_${target} open)
  get_property(links GLOBAL PROPERTY _larkspan_links_${target})
  list(APPEND path ${target})
  foreach(link IN LISTS links)
    _larkspan_visit(${link} "${path}")
  endforeach()
  set_property(GLOBAL PROPERTY _larkspan_visit_${target} done)
endfunction()

# Fails the configuration, one line per refused link, when a target links a unit its own may not use or the
# project's links form a cycle. Call once, after every target is declared.
function(larkspan_check_layers)
  set_property(GLOBAL PROPERTY _larkspan_all_targets "")
  _larkspan_collect_targets(${PROJECT_SOURCE_DIR})
  get_property(targets GLOBAL PROPERTY _larkspan_all_targets)
  set(refusals "")
  foreach(target IN LISTS targets)
    _larkspan_project_links(${target} links)
    set_property(GLOBAL PROPERTY _larkspan_links_${target} "${links}")
    _larkspan_target_unit(${target} from from_folder)
    foreach(link IN LISTS links)
      _larkspan_target_unit(${link} to to_folder)
      larkspan_layer_refusal("${from}" "${to}" reason)
      if(reason)
        list(APPEND refusals "layering: ${target} (${from_folder}) links ${link} (${to_folder}): ${reason}")
      endif()
    endforeach()
  endforeach()

  set_property(GLOBAL PROPERTY _larkspan_cycles "")
  foreach(target IN LISTS targets)
    _larkspan_visit(${target} "")
  endforeach()
  get_property(cycles GLOBAL PROPERTY _larkspan_cycles)
  foreach(cycle IN LISTS cycles)
    list(APPEND refusals "layering: a cycle of links: ${cycle}")
  endforeach()

  larkspan_layer_fail("${refusals}")
endfunction()

# Fails with one line per refusal, when there is any.
function(larkspan_layer_fail refusals)
  if(refusals)
    # Indented, so that CMake prints each reason on one line instead of reflowing them into a paragraph.
    list(JOIN refusals "\n " text)
    message(FATAL_ERROR " ${text}")
  endif()
endfunction()
