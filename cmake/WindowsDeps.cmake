# The libraries of the Windows build, as imported targets that any module links like its Linux
# counterparts:
#   mingw::curl          libcurl with Schannel (HTTP and HTTPS only, no content decoders)
#   mingw::sodium        libsodium
#   mingw::archive       libarchive (ZIP with deflate)
#   mingw::brotlidec, mingw::brotlienc   brotli
#   mingw::zlib          Debian's libz-mingw-w64-dev
#   mingw::asio, mingw::nlohmann_json    Debian's header-only libraries
# The compiled libraries are static MinGW-w64 builds from Debian's source packages that
# scripts/windows-deps keeps in a cache outside the tree, one folder per package and version, with
# a link <cache>/<package> to the current one. Each target carries the definitions its headers need
# for static linking and the Windows libraries it calls.
include_guard(GLOBAL)

include(${CMAKE_CURRENT_LIST_DIR}/CacheFolder.cmake)
kelmor_cache_folder(KELMOR_MINGW_DEPS KELMOR_MINGW_DEPS mingw-deps
                    "Cache of the MinGW-w64 libraries built by scripts/windows-deps")

set(mingw_sysroot /usr/x86_64-w64-mingw32)

# kelmor_mingw_import(<target> <archive> [INCLUDE <dir>] [DEFINES <defs...>] [LINK <libs...>])
function(kelmor_mingw_import target archive)
  cmake_parse_arguments(ARG "" "INCLUDE" "DEFINES;LINK" ${ARGN})
  if(NOT EXISTS ${archive})
    message(FATAL_ERROR "${archive} is missing: run scripts/windows-deps (cache: "
                        "KELMOR_MINGW_DEPS=${KELMOR_MINGW_DEPS})")
  endif()
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${archive})
  if(ARG_INCLUDE)
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${ARG_INCLUDE})
  endif()
  if(ARG_DEFINES)
    set_target_properties(${target} PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${ARG_DEFINES}")
  endif()
  if(ARG_LINK)
    set_target_properties(${target} PROPERTIES INTERFACE_LINK_LIBRARIES "${ARG_LINK}")
  endif()
endfunction()

set(deps ${KELMOR_MINGW_DEPS})
kelmor_mingw_import(mingw::zlib ${mingw_sysroot}/lib/libz.a)
kelmor_mingw_import(mingw::sodium ${deps}/libsodium/lib/libsodium.a
                    INCLUDE ${deps}/libsodium/include DEFINES SODIUM_STATIC LINK advapi32)
kelmor_mingw_import(mingw::archive ${deps}/libarchive/lib/libarchive.a
                    INCLUDE ${deps}/libarchive/include DEFINES LIBARCHIVE_STATIC
                    LINK mingw::zlib bcrypt advapi32)
kelmor_mingw_import(mingw::brotlicommon ${deps}/brotli/lib/libbrotlicommon-static.a
                    INCLUDE ${deps}/brotli/include)
kelmor_mingw_import(mingw::brotlidec ${deps}/brotli/lib/libbrotlidec-static.a
                    LINK mingw::brotlicommon)
kelmor_mingw_import(mingw::brotlienc ${deps}/brotli/lib/libbrotlienc-static.a
                    LINK mingw::brotlicommon)
kelmor_mingw_import(mingw::curl ${deps}/curl/lib/libcurl.a
                    INCLUDE ${deps}/curl/include DEFINES CURL_STATICLIB
                    LINK bcrypt advapi32 crypt32 secur32 ws2_32 iphlpapi)

# Debian's asio and nlohmann-json are plain headers that MinGW compiles as they are. They are
# reached through links in the build tree, so that /usr/include (the build machine's C library)
# never becomes an include folder of the Windows build.
set(debian_headers ${CMAKE_BINARY_DIR}/debian-headers)
file(MAKE_DIRECTORY ${debian_headers})
foreach(entry asio asio.hpp nlohmann)
  if(NOT EXISTS /usr/include/${entry})
    message(FATAL_ERROR "/usr/include/${entry} is missing (Debian packages libasio-dev, "
                        "nlohmann-json3-dev)")
  endif()
  file(CREATE_LINK /usr/include/${entry} ${debian_headers}/${entry} SYMBOLIC)
endforeach()
add_library(mingw::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(mingw::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES
                                                      ${debian_headers})
add_library(mingw::asio INTERFACE IMPORTED GLOBAL)
# Windows 10 APIs; asio's sockets need Winsock. asio compares std::type_info, whose operator==
# GCC 12 emits in C++23 code as well as in MinGW's static libstdc++ (GCC bug 110572): the linker
# is told to take the first of the two identical definitions.
set_target_properties(mingw::asio PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${debian_headers}
                      INTERFACE_COMPILE_DEFINITIONS _WIN32_WINNT=0x0A00
                      INTERFACE_LINK_LIBRARIES "ws2_32;mswsock"
                      INTERFACE_LINK_OPTIONS "-Wl,--allow-multiple-definition")
