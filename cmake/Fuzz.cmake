# A fuzz target for one reader of outside input: fuzz/<name>/fuzz.cpp defines LLVMFuzzerTestOneInput, and
# fuzz/<name>/seeds/ holds its seed corpus. One call per reader, in fuzz/CMakeLists.txt:
#
#   larkspan_fuzzer(<name> DEPS <libraries the harness calls>)
#
# In the fuzz build (LARKSPAN_FUZZ) the program is fuzz_<name>, linked with libFuzzer, and the CTest test of
# the same name (label "fuzz") fuzzes it for LARKSPAN_FUZZ_SECONDS from the seeds; an input that crashes it is
# saved in <build>/fuzz/<name>/artifacts and named in the output. In every other build the same harness is
# linked with a small driver that replays the seeds, so it keeps compiling and the seeds stay passing cases.
set(LARKSPAN_FUZZ_SECONDS 5 CACHE STRING "How long each fuzz test fuzzes its target")

function(larkspan_fuzzer name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set(folder ${PROJECT_SOURCE_DIR}/fuzz/${name})
  set(target fuzz_${name})
  add_executable(${target} ${folder}/fuzz.cpp)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  if(LARKSPAN_FUZZ)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    add_test(NAME ${target}
      COMMAND ${PROJECT_SOURCE_DIR}/fuzz/run_fuzzer.sh $<TARGET_FILE:${target}> ${folder}/seeds
        ${CMAKE_CURRENT_BINARY_DIR}/${name} ${LARKSPAN_FUZZ_SECONDS})
    set_tests_properties(${target} PROPERTIES LABELS fuzz TIMEOUT 300)
    add_dependencies(fuzzers ${target})
  else()
    target_link_libraries(${target} PRIVATE larkspan_fuzz_replay)
    add_test(NAME ${target}_seeds COMMAND ${target} ${folder}/seeds)
    set_tests_properties(${target}_seeds PROPERTIES LABELS fuzz)
  endif()
endfunction()
