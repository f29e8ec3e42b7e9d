# The Windows build's part of the Windows tests: GoogleTest cross-built from
# Debian's sources, and the registration of the test programs.
#
#   lumiforge_wine_test(NAME <name> TARGET <executable target>
#                       [SIMS <sim name>=<COM number>[,<lumiforge-sim option>...] ...]
#                       [DISPLAY] [TIMEOUT <seconds>] [ARGS <program argument>...])
#
# registers the program as the test win32.<name> of the Linux build's CTest. It
# runs under Wine through run-under-wine: one start of the program per test, so
# put many GoogleTest cases in one program. Each SIMS entry starts a simulator
# on COM<number> and gives the program LUMIFORGE_TEST_COM_<SIM NAME>=<number>
# and LUMIFORGE_TEST_SIM_LOG_<SIM NAME> (the simulator's trace, a Windows path).
# A SIMS entry with the option --unplugged (the harness's own) is not linked:
# the program plugs it in itself (LUMIFORGE_TEST_DEVICE_<SIM NAME>, see
# run-under-wine). DISPLAY runs the program on a private Xvfb display, for
# windows. Example:
#
#   add_executable(link_tests uart_port_test.cpp)
#   target_link_libraries(link_tests PRIVATE projector_link GTest::gtest_main)
#   lumiforge_wine_test(NAME link TARGET link_tests
#                       SIMS normal=5 silent=6,--no-reply slow=7,--delay=300)
set(LUMIFORGE_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest's sources (Debian package googletest), built here for Windows")
if(NOT EXISTS ${LUMIFORGE_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${LUMIFORGE_GOOGLETEST_SOURCE}: "
                      "install the package googletest (scripts/install-deps)")
endif()
# The static runtime, as the programs under test have; no installation.
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${LUMIFORGE_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

set(LUMIFORGE_WINE_TEST_TIMEOUT 600 CACHE STRING
    "Seconds a Windows test program may take, its Wine session's start included")

function(lumiforge_wine_test)
  cmake_parse_arguments(PARSE_ARGV 0 WT "DISPLAY" "NAME;TARGET;TIMEOUT" "SIMS;ARGS")
  if(WT_UNPARSED_ARGUMENTS OR NOT WT_NAME OR NOT TARGET "${WT_TARGET}")
    message(FATAL_ERROR "lumiforge_wine_test(NAME <name> TARGET <executable target> ...): "
                        "got ${ARGV}")
  endif()
  if(NOT WT_NAME MATCHES "^[A-Za-z0-9_.-]+$")
    message(FATAL_ERROR "lumiforge_wine_test: the name ${WT_NAME} needs letters, digits, _ . -")
  endif()
  get_property(names GLOBAL PROPERTY LUMIFORGE_WINE_TEST_NAMES)
  if(WT_NAME IN_LIST names)
    message(FATAL_ERROR "lumiforge_wine_test: the name ${WT_NAME} is taken")
  endif()
  set_property(GLOBAL APPEND PROPERTY LUMIFORGE_WINE_TEST_NAMES ${WT_NAME})
  if(NOT WT_TIMEOUT)
    set(WT_TIMEOUT ${LUMIFORGE_WINE_TEST_TIMEOUT})
  endif()

  set(test "win32.${WT_NAME}")
  string(CONCAT line "add_test([==[${test}]==] \${LUMIFORGE_WINE_COMMAND}\n"
                     "  --work \"\${LUMIFORGE_WINE_WORK}/${WT_NAME}\"")
  foreach(sim IN LISTS WT_SIMS)
    string(APPEND line " --sim [==[${sim}]==]")
  endforeach()
  if(WT_DISPLAY)
    string(APPEND line " --display")
  endif()
  string(APPEND line "\n  -- [==[$<TARGET_FILE:${WT_TARGET}>]==]")
  foreach(argument IN LISTS WT_ARGS)
    string(APPEND line " [==[${argument}]==]")
  endforeach()
  # The runs share one Wine prefix and its COM links: one at a time.
  string(APPEND line ")\nset_tests_properties([==[${test}]==] PROPERTIES TIMEOUT ${WT_TIMEOUT}"
                     " RESOURCE_LOCK lumiforge_wine_prefix SKIP_RETURN_CODE 77 LABELS win32)\n")
  set_property(GLOBAL APPEND_STRING PROPERTY LUMIFORGE_WINE_TESTS "${line}")
endfunction()

# lumiforge_host_test(NAME <name> COMMAND <program> [<argument>...]) registers
# a check of this build's outputs that runs on the Linux side without Wine, as
# win32.<name>; generator expressions are resolved here. The status 77 means
# skipped (a tool it needs is missing).
function(lumiforge_host_test)
  cmake_parse_arguments(PARSE_ARGV 0 HT "" "NAME" "COMMAND")
  if(HT_UNPARSED_ARGUMENTS OR NOT HT_NAME OR NOT HT_COMMAND)
    message(FATAL_ERROR "lumiforge_host_test(NAME <name> COMMAND <program> ...): got ${ARGV}")
  endif()
  get_property(names GLOBAL PROPERTY LUMIFORGE_WINE_TEST_NAMES)
  if(HT_NAME IN_LIST names)
    message(FATAL_ERROR "lumiforge_host_test: the name ${HT_NAME} is taken")
  endif()
  set_property(GLOBAL APPEND PROPERTY LUMIFORGE_WINE_TEST_NAMES ${HT_NAME})
  set(test "win32.${HT_NAME}")
  set(line "add_test([==[${test}]==]")
  foreach(argument IN LISTS HT_COMMAND)
    string(APPEND line " [==[${argument}]==]")
  endforeach()
  string(APPEND line ")\nset_tests_properties([==[${test}]==] PROPERTIES SKIP_RETURN_CODE 77"
                     " LABELS win32)\n")
  set_property(GLOBAL APPEND_STRING PROPERTY LUMIFORGE_WINE_TESTS "${line}")
endfunction()

# Writes the registered tests for the Linux build's CTest to read.
function(lumiforge_write_wine_tests file)
  get_property(tests GLOBAL PROPERTY LUMIFORGE_WINE_TESTS)
  file(GENERATE OUTPUT ${file} CONTENT
       "# Made by the Windows build for the Linux build's CTest.\n${tests}")
endfunction()
