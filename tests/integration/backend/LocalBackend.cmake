# The local backend for integration tests: one instance of the emulator suite per build folder, started once
# per ctest run by the fixture "local_backend" (see CMakeLists.txt beside this file) and stopped at its end.
#
# An integration test needs only:
#
#   include(${PROJECT_SOURCE_DIR}/tests/integration/backend/LocalBackend.cmake)
#   larkspan_test(my_integration_tests SOURCES ... DEPS larkspan_backend_test_support ...)
#   larkspan_backend_tests(my_integration_tests)
#
# Every test case of the target then requires the fixture, holds the resource lock "local_backend" (tests
# share one backend and wipe its data, so they run one at a time) and gets the environment below.
#
#   LARKSPAN_BACKEND_CONFIG   the instance's configuration file (project id, region, bucket, host, every port)
#   LARKSPAN_BACKEND_STATE    the instance's scratch folder (logs, data, bootstrap record)
#   LARKSPAN_BACKEND_SCRIPT   scripts/backend, for tests that drive it
#   FIRESTORE_EMULATOR_HOST, FIREBASE_AUTH_EMULATOR_HOST, FIREBASE_STORAGE_EMULATOR_HOST   host:port of each
#
# The instance's ports are fixed per build folder (a block derived from its path, or
# LARKSPAN_BACKEND_TEST_PORT_BASE), so test runs of several build folders do not meet.
include_guard(GLOBAL)

set(LARKSPAN_BACKEND_TEST_PORT_BASE "" CACHE STRING
  "First port of the integration tests' local backend (empty: derived from the build folder)")

# Sets <prefix>_CONFIG, _STATE, _SCRIPT, _PORT_BASE and _ENVIRONMENT in the caller's scope, and writes the
# instance's configuration file.
function(larkspan_backend_instance prefix)
  string(MD5 digest "${CMAKE_BINARY_DIR}")
  string(SUBSTRING "${digest}" 0 8 id)
  if(LARKSPAN_BACKEND_TEST_PORT_BASE)
    set(base ${LARKSPAN_BACKEND_TEST_PORT_BASE})
  else()
    # Blocks of 32 ports from 20000 to 31199: below the kernel's ephemeral range. The tests use the upper 16
    # ports of the block for instances of their own.
    string(SUBSTRING "${digest}" 0 6 hex)
    math(EXPR number "0x${hex}")
    math(EXPR base "20000 + (${number} % 350) * 32")
  endif()

  set(config_file ${CMAKE_BINARY_DIR}/local_backend/config.json)
  file(READ ${PROJECT_SOURCE_DIR}/backend/config/local.json config)
  set(offset 0)
  foreach(name hub auth firestore firestoreWebsocket functions eventarc tasks storage logging google)
    math(EXPR port "${base} + ${offset}")
    string(JSON config SET "${config}" ports ${name} ${port})
    set(port_${name} ${port})
    math(EXPR offset "${offset} + 1")
  endforeach()
  set(old "")
  if(EXISTS ${config_file})
    file(READ ${config_file} old)
  endif()
  if(NOT old STREQUAL "${config}\n")
    file(WRITE ${config_file} "${config}\n")
  endif()

  set(host 127.0.0.1)
  set(${prefix}_CONFIG ${config_file} PARENT_SCOPE)
  set(${prefix}_STATE ${PROJECT_SOURCE_DIR}/.scratch/backend-ctest/${id} PARENT_SCOPE)
  set(${prefix}_SCRIPT ${PROJECT_SOURCE_DIR}/scripts/backend PARENT_SCOPE)
  set(${prefix}_PORT_BASE ${base} PARENT_SCOPE)
  set(${prefix}_ENVIRONMENT
    "LARKSPAN_BACKEND_CONFIG=${config_file}"
    "LARKSPAN_BACKEND_STATE=${PROJECT_SOURCE_DIR}/.scratch/backend-ctest/${id}"
    "LARKSPAN_BACKEND_SCRIPT=${PROJECT_SOURCE_DIR}/scripts/backend"
    "FIRESTORE_EMULATOR_HOST=${host}:${port_firestore}"
    "FIREBASE_AUTH_EMULATOR_HOST=${host}:${port_auth}"
    "FIREBASE_STORAGE_EMULATOR_HOST=${host}:${port_storage}"
    PARENT_SCOPE)
endfunction()

# Makes every test case of the larkspan_test target <target> an integration test against the local backend.
# The cases are discovered when ctest runs, so their properties are set by a script that ctest reads after
# the discovery (the <target>_TESTS list that GoogleTest's discovery leaves for it).
function(larkspan_backend_tests target)
  larkspan_backend_instance(backend)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_local_backend.cmake)
  file(WRITE ${script}
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES\n"
    "    FIXTURES_REQUIRED local_backend RESOURCE_LOCK local_backend\n"
    "    ENVIRONMENT \"${backend_ENVIRONMENT}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
