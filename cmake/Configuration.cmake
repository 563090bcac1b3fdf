# Compiled-in configuration. The maker's values are the defaults; the `dev` configuration points the
# launcher at a local update server on 127.0.0.1 whose CA and minisign key pair are generated into the
# build folder (never committed).
set(KELMOR_CONFIGURATION "maker" CACHE STRING "Which compiled-in configuration to build: maker or dev")
set_property(CACHE KELMOR_CONFIGURATION PROPERTY STRINGS maker dev)

set(KELMOR_DEV_DIR ${CMAKE_BINARY_DIR}/dev)
set(KELMOR_DEV_PORT 47443 CACHE STRING "Port of the local development update server")

if(KELMOR_CONFIGURATION STREQUAL "dev")
  include(${CMAKE_CURRENT_LIST_DIR}/DevKeys.cmake)
  # curl's Schannel back end matches the host only against a certificate's DNS names, so the
  # Windows build names the dev server by the name its certificate has besides the address.
  if(WIN32)
    set(default_url "https://localhost:${KELMOR_DEV_PORT}")
  else()
    set(default_url "https://127.0.0.1:${KELMOR_DEV_PORT}")
  endif()
  file(STRINGS ${KELMOR_DEV_DIR}/minisign.pub dev_key_lines)
  list(GET dev_key_lines 1 default_key)
  set(default_roots ${KELMOR_DEV_DIR}/ca.pem)
  set(default_automation ON)
else()
  set(default_url "https://updates.kelmor.de")
  file(STRINGS ${CMAKE_SOURCE_DIR}/config/maker-minisign.pub maker_key_lines)
  list(GET maker_key_lines 1 default_key)
  set(default_roots /etc/ssl/certs/ca-certificates.crt)
  set(default_automation OFF)
endif()

set(KELMOR_UPDATE_SERVER_URL "${default_url}" CACHE STRING "Base address of the update server, no trailing slash")
set(KELMOR_CATALOG_PUBLIC_KEY "${default_key}" CACHE STRING "minisign public key line (56 Base64 characters)")
set(KELMOR_ROOT_CERTIFICATES "${default_roots}" CACHE FILEPATH "PEM bundle of the trusted root certificates")
set(KELMOR_APP_IDENTIFIER "de.kelmor.launcher" CACHE STRING "Reverse-domain application identifier")
option(KELMOR_ALLOW_AUTOMATION "Allow WebDriver automation when started with --automation" ${default_automation})

string(LENGTH "${KELMOR_CATALOG_PUBLIC_KEY}" key_length)
if(NOT key_length EQUAL 56)
  message(FATAL_ERROR "KELMOR_CATALOG_PUBLIC_KEY must be the 56-character minisign key line")
endif()
if(NOT EXISTS "${KELMOR_ROOT_CERTIFICATES}")
  message(FATAL_ERROR "KELMOR_ROOT_CERTIFICATES: no file at ${KELMOR_ROOT_CERTIFICATES}")
endif()

set(KELMOR_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
if(KELMOR_ALLOW_AUTOMATION)
  set(KELMOR_ALLOW_AUTOMATION_CXX true)
else()
  set(KELMOR_ALLOW_AUTOMATION_CXX false)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_config.hpp.in ${KELMOR_GENERATED_DIR}/kelmor/build_config.hpp @ONLY)

# The root certificates are compiled in as bytes (assembler .incbin keeps the build fast).
configure_file(${CMAKE_CURRENT_LIST_DIR}/root_certificates.S.in ${KELMOR_GENERATED_DIR}/root_certificates.S @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KELMOR_ROOT_CERTIFICATES})
enable_language(ASM)
add_library(kelmor_build_config STATIC ${KELMOR_GENERATED_DIR}/root_certificates.S
            ${CMAKE_CURRENT_LIST_DIR}/root_certificates.cpp)
target_include_directories(kelmor_build_config PUBLIC ${KELMOR_GENERATED_DIR})
set_source_files_properties(${KELMOR_GENERATED_DIR}/root_certificates.S PROPERTIES OBJECT_DEPENDS ${KELMOR_ROOT_CERTIFICATES})
