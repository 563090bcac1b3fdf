# Test fixtures, each built once and linked by the suites (and benchmarks) that use it, in both
# builds: the fixture host (temporary folders, files, the environment, fixture programs), key pairs
# and signatures made by the minisign program, and the local HTTPS update server
# (tests/update_server/server.py). The Windows build's fixture host runs these Linux programs
# through the service of tests/support/win32/linux_host.py (kelmor_add_test_program's LINUX_HOST).
# KELMOR_FIXTURE_PYTHON is the build machine's interpreter that the fixtures start.
find_program(MINISIGN_PROGRAM minisign REQUIRED)
find_program(OPENSSL_PROGRAM openssl REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(KELMOR_FIXTURE_PYTHON ${Python3_EXECUTABLE})
if(WIN32)
  set(fixture_json mingw::nlohmann_json)
  set(fixture_host_platform support/fixture_host_win32.cpp)
  set(fixture_host_links kelmor_base kelmor_updater mingw::nlohmann_json ws2_32)
  set(network_fixture_platform)
else()
  find_package(nlohmann_json REQUIRED)
  set(fixture_json nlohmann_json::nlohmann_json)
  set(fixture_host_platform support/fixture_host_posix.cpp)
  set(fixture_host_links)
  set(network_fixture_platform network/process_resources_posix.cpp)
endif()

add_library(kelmor_fixture_host STATIC ${CMAKE_CURRENT_LIST_DIR}/support/fixture_host.cpp
            ${CMAKE_CURRENT_LIST_DIR}/${fixture_host_platform})
target_include_directories(kelmor_fixture_host PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support)
target_link_libraries(kelmor_fixture_host PUBLIC kelmor_warnings PRIVATE ${fixture_host_links})

add_library(kelmor_minisign_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/base/minisign_fixture.cpp)
target_include_directories(kelmor_minisign_fixture PUBLIC ${CMAKE_CURRENT_LIST_DIR}/base)
target_link_libraries(kelmor_minisign_fixture PUBLIC kelmor_fixture_host kelmor_base GTest::gtest
                      kelmor_warnings)
target_compile_definitions(kelmor_minisign_fixture PRIVATE MINISIGN_PROGRAM="${MINISIGN_PROGRAM}")

list(TRANSFORM network_fixture_platform PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
add_library(kelmor_network_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/network/network_fixture.cpp
            ${network_fixture_platform})
target_include_directories(kelmor_network_fixture PUBLIC ${CMAKE_CURRENT_LIST_DIR}/network)
target_link_libraries(kelmor_network_fixture PUBLIC kelmor_minisign_fixture kelmor_framework
                      kelmor_build_config ${fixture_json})
target_compile_definitions(kelmor_network_fixture PRIVATE
  PYTHON_PROGRAM="${KELMOR_FIXTURE_PYTHON}"
  UPDATE_SERVER_SCRIPT="${PROJECT_SOURCE_DIR}/tests/update_server/server.py"
  OPENSSL_PROGRAM="${OPENSSL_PROGRAM}")
