# kelmor_add_library(<name> [LINK <libs...>] [WINDOWS_PART <stems...>]): a static library of every
# .cpp in the calling folder. Platform back ends sit next to their interface: *_win32.cpp is built
# only for Windows, *_posix.cpp only elsewhere. WINDOWS_PART names the files (without .cpp or
# _win32.cpp) that the Windows build has so far, while the rest waits for its dependencies built
# for MinGW.
function(kelmor_add_library name)
  cmake_parse_arguments(ARG "" "" "LINK;WINDOWS_PART" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
    if(ARG_WINDOWS_PART)
      list(JOIN ARG_WINDOWS_PART "|" stems)
      list(FILTER sources INCLUDE REGEX "/(${stems})(_win32)?\\.cpp$")
    endif()
  else()
    list(FILTER sources EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC kelmor_warnings ${ARG_LINK})
  kelmor_declare_module(${name} LINK ${ARG_LINK})
endfunction()

# kelmor_declare_module(<name> [LINK <libs...>]): records that the calling folder under src/ is the
# module <name> and which of our libraries it links. kelmor_write_module_links() writes the record
# for the layering check (tests/layering/check_layering.py), so that a dependency is declared only
# by its link.
function(kelmor_declare_module name)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set(ours)
  foreach(lib ${ARG_LINK})
    if(lib MATCHES "^kelmor_")
      list(APPEND ours ${lib})
    endif()
  endforeach()
  list(JOIN ours " " ours)
  set_property(GLOBAL APPEND PROPERTY KELMOR_MODULES "${name} ${folder}: ${ours}")
endfunction()

# kelmor_write_module_links(<file> LAYERS <folders...>): writes the order of layers, lowest first,
# as "layers: <folders...>", then one line per module, "<library> <folder>: <linked kelmor
# libraries...>", to <file>.
function(kelmor_write_module_links file)
  cmake_parse_arguments(ARG "" "" "LAYERS" ${ARGN})
  get_property(modules GLOBAL PROPERTY KELMOR_MODULES)
  list(JOIN ARG_LAYERS " " layers)
  list(JOIN modules "\n" text)
  file(GENERATE OUTPUT ${file} CONTENT "layers: ${layers}\n${text}\n")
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
