# The tests of the Windows build (cmake/toolchain/mingw-w64-x86_64.cmake): the Win32 back ends, run
# under Wine through the emulator cmake/wine-run.sh, which CTest also uses to list each program's
# cases. GoogleTest is built from Debian's source.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

# The build tree's Wine prefix (<build>/wine-prefix, win64, null graphics driver), created afresh
# once per test run with a persistent wineserver so that each program starts in a fraction of a
# second.
find_program(KELMOR_WINESERVER wineserver REQUIRED)
set(wine_prefix ${CMAKE_BINARY_DIR}/wine-prefix)
# A program that holds the run's desktop (see the source) for the set-up.
add_executable(wine_desktop_user ${CMAKE_CURRENT_SOURCE_DIR}/support/win32/desktop_user.cpp)
add_test(NAME wine_prefix_setup
         COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/wine-prefix.sh setup ${wine_prefix}
                 $<TARGET_FILE:wine_desktop_user>)
add_test(NAME wine_prefix_cleanup
         COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/wine-prefix.sh cleanup ${wine_prefix})
set_tests_properties(wine_prefix_setup PROPERTIES FIXTURES_SETUP wine_prefix LABELS wine
                     ENVIRONMENT "WINESERVER=${KELMOR_WINESERVER}" TIMEOUT 180)
set_tests_properties(wine_prefix_cleanup PROPERTIES FIXTURES_CLEANUP wine_prefix LABELS wine
                     ENVIRONMENT "WINESERVER=${KELMOR_WINESERVER}" TIMEOUT 60)

include(${CMAKE_CURRENT_LIST_DIR}/Fixtures.cmake)

# kelmor_add_wine_test(<target> [TIMEOUT <seconds>] [LOCK <name>] [LINUX_HOST]): the GoogleTest cases of
# <target>, label wine, in the prefix above. The cases of one program share its registry keys and
# helper programs, so they run one at a time (as the program would run them); programs run side by
# side, except those that name the same LOCK (default: the target) because they share keys or
# process names. The cases are listed when CTest starts, after the build, so that listing needs no
# prefix made by the build. LINUX_HOST: each run beside the service that runs the fixtures' Linux
# programs. PROPERTIES: further test properties of each case.
function(kelmor_add_wine_test target)
  cmake_parse_arguments(ARG "LINUX_HOST" "TIMEOUT;LOCK" "PROPERTIES" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(NOT ARG_LOCK)
    set(ARG_LOCK ${target})
  endif()
  if(ARG_LINUX_HOST)
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR
      "${KELMOR_FIXTURE_PYTHON};${PROJECT_SOURCE_DIR}/tests/support/win32/linux_host.py;${PROJECT_SOURCE_DIR}/cmake/wine-run.sh")
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES LABELS wine FIXTURES_REQUIRED wine_prefix
                                  RESOURCE_LOCK ${ARG_LOCK} TIMEOUT ${ARG_TIMEOUT}
                                  ${ARG_PROPERTIES})
endfunction()

add_executable(fixture_host_win32 ${CMAKE_CURRENT_SOURCE_DIR}/support/win32/fixture_host_test.cpp)
target_link_libraries(fixture_host_win32 PRIVATE kelmor_fixture_host GTest::gtest_main)
kelmor_add_wine_test(fixture_host_win32 LINUX_HOST)
# The Linux host's service itself against clients that misbehave (no Wine needed).
add_test(NAME linux_host_service
         COMMAND ${KELMOR_FIXTURE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/support/win32/linux_host_test.py)
set_tests_properties(linux_host_service PROPERTIES LABELS wine TIMEOUT 120)

foreach(suite windows framework self_update config network program commands launcher)
  add_subdirectory(${suite})
endforeach()

# The stand-in products of the Windows build, with their test (the Linux build adds them with the
# other tools).
add_subdirectory(${PROJECT_SOURCE_DIR}/tools/standin ${CMAKE_BINARY_DIR}/tools/standin)

# SHA-256 on CNG and the device names in UTF-16: the Linux build's cases (tests/base), run under
# Wine.
add_executable(base_sha256_win32 ${CMAKE_CURRENT_SOURCE_DIR}/base/sha256_test.cpp)
target_link_libraries(base_sha256_win32 PRIVATE kelmor_base GTest::gtest_main)
kelmor_add_wine_test(base_sha256_win32)
add_executable(base_device_names_win32 ${CMAKE_CURRENT_SOURCE_DIR}/base/windows_device_names_test.cpp)
target_link_libraries(base_device_names_win32 PRIVATE kelmor_base GTest::gtest_main)
kelmor_add_wine_test(base_device_names_win32)

# Windows' wide strings (src/base/wide_win32.cpp) against the system's own conversion.
add_executable(base_wide_win32 ${CMAKE_CURRENT_SOURCE_DIR}/base/wide_win32_test.cpp)
target_link_libraries(base_wide_win32 PRIVATE kelmor_base GTest::gtest_main)
kelmor_add_wine_test(base_wide_win32)

# The download file (src/launcher/download_file_win32.cpp) under Wine.
add_executable(launcher_download_file_win32 ${CMAKE_CURRENT_SOURCE_DIR}/windows/win32/download_file_test.cpp)
target_link_libraries(launcher_download_file_win32 PRIVATE kelmor_launcher kelmor_fixture_host advapi32
                      GTest::gtest_main)
target_include_directories(launcher_download_file_win32 PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
kelmor_add_wine_test(launcher_download_file_win32)
