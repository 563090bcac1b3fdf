# Win32 code compiled with MinGW-w64 and tested under Wine.
#
# kelmor_add_wine_executable(<name> SOURCES <files...> [LIBS <libs...>] [RC <file.rc>]
#                            [FLAGS <flags...>] [INCLUDES <dirs...>] [GTEST])
#   Cross-compiles the sources (paths relative to the calling folder or absolute) with
#   x86_64-w64-mingw32-g++-posix -std=c++2b -static into <calling build folder>/<name>.exe and adds
#   the target <name> that builds it. LIBS are Windows import libraries without "-l" (user32, ...);
#   RC is a resource script compiled with windres -c 65001 (UTF-8); FLAGS go to compiler and
#   linker (e.g. -municode for wmain, -mwindows); INCLUDES are further include folders. Include
#   paths are src/ (as in the Linux build), the generated folder with kelmor/build_config.hpp and a
#   folder holding only nlohmann (never /usr/include, whose Linux headers would break MinGW).
#   GTEST links GoogleTest and its main(), built once per build tree from /usr/src/googletest.
#   Sources are recompiled per executable; headers are tracked through dependency files.
#   The executable's path is in the target property WINE_EXECUTABLE.
#
# kelmor_add_wine_test(NAME <name> SOURCES <files...> [LIBS ...] [RC ...] [FLAGS ...]
#                      [INCLUDES ...] [GTEST] [ARGS <args...>] [DEPENDS <wine targets...>]
#                      [RESOURCE_LOCK <locks...>] [TIMEOUT <seconds>])
#   The executable as above plus a test <name> (label wine) that runs `wine <name>.exe ARGS...` in
#   the build tree's Wine prefix. DEPENDS names further kelmor_add_wine_executable targets that the
#   test needs built (for example a helper program it starts from its own folder). The prefix
#   (<build>/wine-prefix, win64, null graphics driver) is created afresh by the fixture test
#   wine_prefix_setup, which also starts a persistent wineserver so that each run takes a fraction
#   of a second; wine_prefix_cleanup stops it. Tests see WINEPREFIX, WINEDEBUG=-all,
#   LANG=C.UTF-8 and no DISPLAY. Unix paths reach a Windows program through drive Z: (Z:/work/...).
#   Registry fixtures are written with Wine's own reg (`wine reg add ...`, or reg.exe started by
#   the test program).
#
# When MinGW-w64 or Wine is missing, both functions do nothing and say so once.
include_guard(GLOBAL)

find_program(KELMOR_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(KELMOR_MINGW_WINDRES x86_64-w64-mingw32-windres)
find_program(KELMOR_WINE wine)
find_program(KELMOR_WINESERVER wineserver)

set(KELMOR_WINE_AVAILABLE OFF)
# The sanitizer build runs only the native unit and integration tests, so it skips the Win32 ones.
if(NOT WIN32 AND NOT KELMOR_SANITIZE AND KELMOR_MINGW_CXX AND KELMOR_MINGW_WINDRES AND KELMOR_WINE
   AND KELMOR_WINESERVER)
  set(KELMOR_WINE_AVAILABLE ON)
else()
  message(STATUS "MinGW-w64 or Wine not found: the Win32 tests are not built")
endif()

set(KELMOR_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(KELMOR_WINE_DIR ${CMAKE_BINARY_DIR}/wine)
set(KELMOR_WINE_ENVIRONMENT
    WINEPREFIX=${KELMOR_WINE_PREFIX} WINEARCH=win64 WINEDEBUG=-all LANG=C.UTF-8
    "WINEDLLOVERRIDES=mscoree,mshtml=" WINESERVER=${KELMOR_WINESERVER})
set(KELMOR_WINE_CXXFLAGS -std=c++2b -static -O1 -Wall -Wextra -DUNICODE -D_UNICODE)
if(KELMOR_WERROR)
  list(APPEND KELMOR_WINE_CXXFLAGS -Werror)
endif()

if(KELMOR_WINE_AVAILABLE)
  # Only nlohmann from /usr/include, through a folder of its own.
  file(MAKE_DIRECTORY ${KELMOR_WINE_DIR}/include)
  if(EXISTS /usr/include/nlohmann AND NOT EXISTS ${KELMOR_WINE_DIR}/include/nlohmann)
    file(CREATE_LINK /usr/include/nlohmann ${KELMOR_WINE_DIR}/include/nlohmann SYMBOLIC)
  endif()

  # GoogleTest for Windows, once per build tree.
  set(KELMOR_WINE_GTEST_ROOT /usr/src/googletest/googletest)
  set(KELMOR_WINE_GTEST_OBJECTS ${KELMOR_WINE_DIR}/gtest/gtest-all.o
                                ${KELMOR_WINE_DIR}/gtest/gtest_main.o)
  foreach(unit gtest-all gtest_main)
    add_custom_command(
      OUTPUT ${KELMOR_WINE_DIR}/gtest/${unit}.o
      COMMAND ${KELMOR_MINGW_CXX} -std=c++2b -O1 -isystem ${KELMOR_WINE_GTEST_ROOT}/include
              -I${KELMOR_WINE_GTEST_ROOT} -c ${KELMOR_WINE_GTEST_ROOT}/src/${unit}.cc
              -o ${KELMOR_WINE_DIR}/gtest/${unit}.o
      DEPENDS ${KELMOR_WINE_GTEST_ROOT}/src/${unit}.cc
      COMMENT "Building GoogleTest for Windows: ${unit}"
      VERBATIM)
  endforeach()
  file(MAKE_DIRECTORY ${KELMOR_WINE_DIR}/gtest)
  add_custom_target(kelmor_wine_gtest DEPENDS ${KELMOR_WINE_GTEST_OBJECTS})

  # The prefix, once per test run, and its wineserver.
  add_test(NAME wine_prefix_setup
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/wine-prefix.sh setup ${KELMOR_WINE_PREFIX})
  add_test(NAME wine_prefix_cleanup
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/wine-prefix.sh cleanup ${KELMOR_WINE_PREFIX})
  set_tests_properties(wine_prefix_setup PROPERTIES FIXTURES_SETUP wine_prefix LABELS wine
                       ENVIRONMENT "${KELMOR_WINE_ENVIRONMENT}" TIMEOUT 180)
  set_tests_properties(wine_prefix_cleanup PROPERTIES FIXTURES_CLEANUP wine_prefix LABELS wine
                       ENVIRONMENT "${KELMOR_WINE_ENVIRONMENT}" TIMEOUT 60)
endif()

function(kelmor_add_wine_executable name)
  if(NOT KELMOR_WINE_AVAILABLE)
    return()
  endif()
  cmake_parse_arguments(ARG "GTEST" "RC" "SOURCES;LIBS;FLAGS;INCLUDES" ${ARGN})
  set(object_dir ${CMAKE_CURRENT_BINARY_DIR}/${name}.wine)
  set(include_flags -I${PROJECT_SOURCE_DIR}/src -I${CMAKE_BINARY_DIR}/generated
                    -isystem ${KELMOR_WINE_DIR}/include)
  foreach(dir ${ARG_INCLUDES})
    list(APPEND include_flags -I${dir})
  endforeach()
  if(ARG_GTEST)
    list(APPEND include_flags -isystem ${KELMOR_WINE_GTEST_ROOT}/include)
  endif()

  set(objects)
  foreach(source ${ARG_SOURCES})
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
    string(REGEX REPLACE "[/.]" "_" object_name ${relative})
    set(object ${object_dir}/${object_name}.o)
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${KELMOR_MINGW_CXX} ${KELMOR_WINE_CXXFLAGS} ${ARG_FLAGS} ${include_flags} -MD -MF
              ${object}.d -c ${source} -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "Cross-compiling ${relative} for ${name}.exe"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()

  if(ARG_RC)
    get_filename_component(rc ${ARG_RC} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(rc_dir ${rc} DIRECTORY)
    set(object ${object_dir}/resources.o)
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${KELMOR_MINGW_WINDRES} -c 65001 -I${rc_dir} -I${PROJECT_SOURCE_DIR}/src
              -I${CMAKE_BINARY_DIR}/generated -i ${rc} -o ${object}
      DEPENDS ${rc}
      COMMENT "Compiling resources ${ARG_RC} for ${name}.exe"
      VERBATIM)
    list(APPEND objects ${object})
  endif()

  set(link_inputs ${objects})
  if(ARG_GTEST)
    list(APPEND link_inputs ${KELMOR_WINE_GTEST_OBJECTS})
  endif()
  set(libs)
  foreach(lib ${ARG_LIBS})
    list(APPEND libs -l${lib})
  endforeach()
  set(exe ${CMAKE_CURRENT_BINARY_DIR}/${name}.exe)
  add_custom_command(
    OUTPUT ${exe}
    COMMAND ${KELMOR_MINGW_CXX} ${KELMOR_WINE_CXXFLAGS} ${ARG_FLAGS} ${link_inputs} ${libs} -o ${exe}
    DEPENDS ${link_inputs}
    COMMENT "Linking ${name}.exe"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${exe})
  if(ARG_GTEST)
    add_dependencies(${name} kelmor_wine_gtest)
  endif()
  set_target_properties(${name} PROPERTIES WINE_EXECUTABLE ${exe})
endfunction()

function(kelmor_add_wine_test)
  if(NOT KELMOR_WINE_AVAILABLE)
    return()
  endif()
  cmake_parse_arguments(ARG "GTEST" "NAME;RC;TIMEOUT"
                        "SOURCES;LIBS;FLAGS;INCLUDES;ARGS;DEPENDS;RESOURCE_LOCK" ${ARGN})
  set(forward SOURCES ${ARG_SOURCES} LIBS ${ARG_LIBS} FLAGS ${ARG_FLAGS} INCLUDES ${ARG_INCLUDES})
  if(ARG_RC)
    list(APPEND forward RC ${ARG_RC})
  endif()
  if(ARG_GTEST)
    list(APPEND forward GTEST)
  endif()
  kelmor_add_wine_executable(${ARG_NAME} ${forward})
  foreach(dependency ${ARG_DEPENDS})
    add_dependencies(${ARG_NAME} ${dependency})
  endforeach()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_test(NAME ${ARG_NAME} COMMAND ${KELMOR_WINE} ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.exe
                                    ${ARG_ARGS})
  set_tests_properties(${ARG_NAME} PROPERTIES
    LABELS wine
    FIXTURES_REQUIRED wine_prefix
    ENVIRONMENT "${KELMOR_WINE_ENVIRONMENT}"
    ENVIRONMENT_MODIFICATION "DISPLAY=unset:;WAYLAND_DISPLAY=unset:"
    TIMEOUT ${ARG_TIMEOUT})
  if(ARG_RESOURCE_LOCK)
    set_tests_properties(${ARG_NAME} PROPERTIES RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
endfunction()
