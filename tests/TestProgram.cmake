# kelmor_add_test_program(<target> SOURCES <files...> [LINK <libraries...>] [NO_MAIN]
#                         [LABELS <label>] [TIMEOUT <seconds>] [COST <n>] [LOCK <name>]
#                         [PREFIX <prefix>] [ONE_TEST <name>] [PASS_REGULAR_EXPRESSION <regex>]
#                         [LINUX_HOST] [UPDATE_SERVERS] [SIGNED_RELEASES <folder>])
#
# One GoogleTest program and its CTest tests, in either build: each case is a test of its own
# (named as GoogleTest names it, after PREFIX), or with ONE_TEST the whole program is the one test
# <name>. The program links LINK and GoogleTest's main (NO_MAIN: a main of its own among SOURCES).
#
# Linux build: LABELS (default unit), and TIMEOUT, COST, LOCK (a RESOURCE_LOCK) where given.
#
# Windows build: every case runs under Wine in the build tree's prefix (the fixture wine_prefix),
# label wine, TIMEOUT default 300. The cases of one program share its registry keys and helper
# programs, so they run one at a time, as the program would run them; programs run side by side,
# except those that name the same LOCK (default: the target) because they share keys or process
# names. The cases are listed when CTest starts, after the build, so that listing needs no prefix
# made by the build. What a run needs beside Wine, outermost first:
#   UPDATE_SERVERS   update servers and a CONNECT proxy on the Linux side, made afresh for each run
#                    (tests/network/win32/with-update-servers.sh)
#   SIGNED_RELEASES  launcher releases published on them from <folder>, which holds the stand-in
#                    installers (tests/framework/updater/win32/with-signed-releases.sh); implies
#                    UPDATE_SERVERS
#   LINUX_HOST       the service that runs the fixtures' Linux programs
#                    (tests/support/win32/linux_host.py)
# CTest runs each case through that chain, so `ctest --test-dir build-win -R '^<case>( |$)'` runs one
# case alone with everything it needs, the prefix's set-up included.
#
# PASS_REGULAR_EXPRESSION: the program's output decides instead of its exit status; say at the
# call why.
function(kelmor_add_test_program target)
  cmake_parse_arguments(ARG "NO_MAIN;LINUX_HOST;UPDATE_SERVERS"
                        "LABELS;TIMEOUT;COST;LOCK;PREFIX;ONE_TEST;PASS_REGULAR_EXPRESSION;SIGNED_RELEASES"
                        "SOURCES;LINK" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  if(ARG_NO_MAIN)
    set(main GTest::gtest)
  else()
    set(main GTest::gtest_main)
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_LINK} ${main})

  if(WIN32)
    set(emulator)
    if(ARG_UPDATE_SERVERS OR ARG_SIGNED_RELEASES)
      list(APPEND emulator sh ${PROJECT_SOURCE_DIR}/tests/network/win32/with-update-servers.sh)
    endif()
    if(ARG_SIGNED_RELEASES)
      list(APPEND emulator sh
           ${PROJECT_SOURCE_DIR}/tests/framework/updater/win32/with-signed-releases.sh
           ${ARG_SIGNED_RELEASES})
    endif()
    if(ARG_LINUX_HOST)
      list(APPEND emulator ${KELMOR_FIXTURE_PYTHON}
           ${PROJECT_SOURCE_DIR}/tests/support/win32/linux_host.py)
    endif()
    list(APPEND emulator ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh)
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
    if(NOT ARG_LABELS)
      set(ARG_LABELS wine)
    endif()
    if(NOT ARG_TIMEOUT)
      set(ARG_TIMEOUT 300)
    endif()
    if(NOT ARG_LOCK)
      set(ARG_LOCK ${target})
    endif()
    set(properties FIXTURES_REQUIRED wine_prefix)
    set(discovery DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
  else()
    if(NOT ARG_LABELS)
      set(ARG_LABELS unit)
    endif()
    set(properties)
    # The cases are listed when the program is linked, while the rest of the build keeps every core
    # busy: a sanitizer build's program may need far longer than CMake's default of 5 s to start.
    set(discovery DISCOVERY_TIMEOUT 120)
  endif()

  list(APPEND properties LABELS ${ARG_LABELS})
  foreach(property TIMEOUT COST PASS_REGULAR_EXPRESSION)
    if(DEFINED ARG_${property})
      list(APPEND properties ${property} "${ARG_${property}}")
    endif()
  endforeach()
  if(ARG_LOCK)
    list(APPEND properties RESOURCE_LOCK ${ARG_LOCK})
  endif()
  if(ARG_PREFIX)
    list(APPEND discovery TEST_PREFIX ${ARG_PREFIX})
  endif()

  if(ARG_ONE_TEST)
    add_test(NAME ${ARG_ONE_TEST} COMMAND ${target})
    set_tests_properties(${ARG_ONE_TEST} PROPERTIES ${properties})
  else()
    gtest_discover_tests(${target} ${discovery} PROPERTIES ${properties})
  endif()
endfunction()
