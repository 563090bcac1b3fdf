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

include(${CMAKE_CURRENT_LIST_DIR}/TestProgram.cmake)

kelmor_add_test_program(fixture_host_win32 SOURCES support/win32/fixture_host_test.cpp
                        LINK kelmor_fixture_host LINUX_HOST)
# The Linux host's service itself against clients that misbehave (no Wine needed).
add_test(NAME linux_host_service
         COMMAND ${KELMOR_FIXTURE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/support/win32/linux_host_test.py)
set_tests_properties(linux_host_service PROPERTIES LABELS wine TIMEOUT 120)

foreach(module base windows framework self_update config network main launcher)
  add_subdirectory(${module})
endforeach()

# The stand-in products of the Windows build, with their test (the Linux build adds them with the
# other tools).
add_subdirectory(${PROJECT_SOURCE_DIR}/tools/standin ${CMAKE_BINARY_DIR}/tools/standin)
