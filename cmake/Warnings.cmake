# Compiler warnings for every target of a project that includes this file (the main build and the Windows
# host's cross-build), treated as errors. LARKSPAN_WARNINGS_AS_ERRORS=OFF only for looking past them locally.
option(LARKSPAN_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" ON)
# GCC 12 counts the members a designated initializer leaves to their defaults as missing; they are not.
set(LARKSPAN_WARNING_FLAGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(LARKSPAN_WARNINGS_AS_ERRORS)
  list(APPEND LARKSPAN_WARNING_FLAGS -Werror)
endif()
add_compile_options(${LARKSPAN_WARNING_FLAGS})
