# The Windows host is cross-built with mingw-w64 as a project of its own (this folder's CMakeLists.txt), run
# as an external project of the main build so that one `ninja` builds both. Its output lands in <build>/win32:
# larkspan.exe, and with the tests, the test engine, the probe and the unit tests.
find_program(LARKSPAN_MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix)
if(NOT LARKSPAN_MINGW_CXX)
  message(STATUS "x86_64-w64-mingw32-g++-posix not found: the Windows host is not built")
  return()
endif()

include(ExternalProject)

# The icon is drawn at build time by a program for the build machine (the application module's build makes
# it too, for the notification-area icon).
if(NOT TARGET larkspan_icon_generator)
  add_executable(larkspan_icon_generator ${CMAKE_CURRENT_LIST_DIR}/resources/icon_generator.cpp)
endif()

set(larkspan_win32_build_type ${CMAKE_BUILD_TYPE})
if(NOT larkspan_win32_build_type)
  set(larkspan_win32_build_type Release)
endif()

set(larkspan_win32_args
  -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64.cmake
  -DCMAKE_BUILD_TYPE=${larkspan_win32_build_type}
  -DLARKSPAN_SOURCE_ROOT=${PROJECT_SOURCE_DIR}
  -DLARKSPAN_APP_ID=${LARKSPAN_APP_ID}
  -DLARKSPAN_PRODUCT_NAME=${LARKSPAN_PRODUCT_NAME}
  -DLARKSPAN_VERSION=${PROJECT_VERSION}
  -DLARKSPAN_ICON_GENERATOR=$<TARGET_FILE:larkspan_icon_generator>
  -DLARKSPAN_WIN32_TESTS=ON
  -DLARKSPAN_WARNINGS_AS_ERRORS=${LARKSPAN_WARNINGS_AS_ERRORS})
if(CCACHE_PROGRAM)
  list(APPEND larkspan_win32_args -DCMAKE_C_COMPILER_LAUNCHER=${CCACHE_PROGRAM}
    -DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE_PROGRAM})
endif()

ExternalProject_Add(larkspan_win32
  SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}
  BINARY_DIR ${PROJECT_BINARY_DIR}/win32
  PREFIX ${PROJECT_BINARY_DIR}/win32-superbuild
  CMAKE_ARGS ${larkspan_win32_args}
  # The inner build knows its own dependencies; running it every time is what makes source edits count.
  BUILD_ALWAYS TRUE
  INSTALL_COMMAND ""
  DEPENDS larkspan_icon_generator
  BUILD_BYPRODUCTS ${PROJECT_BINARY_DIR}/win32/larkspan.exe)
