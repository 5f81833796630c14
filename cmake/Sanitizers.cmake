# Instrumented builds, each in a build folder of its own (CMakePresets.json):
#  - LARKSPAN_SANITIZE: AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer for every target; any
#    report ends the program, so a test that triggers one fails.
#  - LARKSPAN_FUZZ (clang only): the same sanitizers with libFuzzer's coverage instrumentation, and the fuzz
#    targets of fuzz/ linked with libFuzzer's driver.
option(LARKSPAN_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(LARKSPAN_FUZZ "Build the fuzz targets with libFuzzer (clang)" OFF)

set(larkspan_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
if(LARKSPAN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "LARKSPAN_FUZZ needs clang (the fuzz preset names clang++-14)")
  endif()
  # clang 14 cannot emit the function-type check of a coroutine together with the coverage instrumentation
  # ("Cannot represent a difference across sections"), so that one check is left out here.
  list(APPEND larkspan_sanitizers -fno-sanitize=function)
  add_compile_options(${larkspan_sanitizers} -fsanitize=fuzzer-no-link)
  add_link_options(${larkspan_sanitizers})
elseif(LARKSPAN_SANITIZE)
  add_compile_options(${larkspan_sanitizers})
  add_link_options(${larkspan_sanitizers})
  # GCC's flow analysis sees the sanitizers' checks as paths where std::optional's payload is read before it
  # is set; the uninstrumented main build keeps the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()
