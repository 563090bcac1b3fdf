# kelmor_add_library(<name> [LINK <libs...>]): a static library of every .cpp in the calling folder.
# Platform back ends sit next to their interface: *_win32.cpp is built only for Windows,
# *_posix.cpp only elsewhere.
function(kelmor_add_library name)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC kelmor_warnings ${ARG_LINK})
endfunction()

# Adds every direct subfolder of the calling folder that has a CMakeLists.txt (tests, tools,
# benchmarks: each suite or tool keeps its own).
function(kelmor_add_subfolders)
  file(GLOB entries LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir ${entries})
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
