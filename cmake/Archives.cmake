# Libraries the application module links statically where the system has their archives. A shared library
# costs every start its load and, for each reference it makes to its own symbols, a search of the program's
# sixty libraries; linked statically into the module (which keeps its static libraries' symbols inside and
# binds them at link time), those references cost nothing at run time. Only archives built for shared
# objects qualify: Debian's protobuf and Abseil archives use local-exec thread-locals, which a shared object
# cannot hold, so those libraries stay shared.
#
# larkspan_prefer_archives(<name> ARCHIVES <file names> [WITH <libraries>] FALLBACK <libraries>) makes the
# INTERFACE target <name>: the archives (in one link group, so their order does not matter) and WITH where
# every archive exists, else FALLBACK (the shared libraries). Windows builds always take FALLBACK. The
# target's property LARKSPAN_ARCHIVES says which it took.
function(larkspan_prefer_archives name)
  cmake_parse_arguments(ARG "" "" "ARCHIVES;WITH;FALLBACK" ${ARGN})
  set(found "")
  foreach(archive IN LISTS ARG_ARCHIVES)
    string(MAKE_C_IDENTIFIER "LARKSPAN_ARCHIVE_${archive}" variable)
    find_library(${variable} NAMES ${archive})
    if(${variable})
      list(APPEND found ${${variable}})
    endif()
  endforeach()
  add_library(${name} INTERFACE)
  list(LENGTH found count)
  list(LENGTH ARG_ARCHIVES wanted)
  if(count EQUAL wanted AND NOT WIN32)
    list(JOIN found "," members)
    target_link_libraries(${name} INTERFACE "$<LINK_GROUP:RESCAN,${members}>" ${ARG_WITH})
    set_property(TARGET ${name} PROPERTY LARKSPAN_ARCHIVES ON)
  else()
    target_link_libraries(${name} INTERFACE ${ARG_FALLBACK})
    set_property(TARGET ${name} PROPERTY LARKSPAN_ARCHIVES OFF)
  endif()
endfunction()
