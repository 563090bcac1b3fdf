# The fuzz build: every library compiled with coverage for libFuzzer and with AddressSanitizer and
# UndefinedBehaviorSanitizer, so that the targets in this folder see into the readers they drive.
# Needs clang 16: the default clang cannot compile libstdc++ 12's <expected> and coroutines.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
  message(FATAL_ERROR "KELMOR_FUZZ needs clang++ 16 or newer (-DCMAKE_CXX_COMPILER=clang++-16)")
endif()

set(languages "$<COMPILE_LANGUAGE:C,CXX>")
add_compile_options(
  "$<${languages}:-fsanitize=fuzzer-no-link,address,undefined>"
  # Any finding ends the run, so that libFuzzer keeps the input that caused it.
  "$<${languages}:-fno-sanitize-recover=all>"
  "$<${languages}:-fno-omit-frame-pointer>"
  # Light optimisation and line tables only: quick to build, and still fast to run.
  "$<${languages}:-O1>" "$<${languages}:-gline-tables-only>"
  # libstdc++ 12 declares std::expected only for compilers that report C++20 concepts in full;
  # clang 16 implements what it uses but reports an older value. (Options, not definitions: these
  # reach only the targets made from here on, like the warning flag beside them.)
  "$<${languages}:-D__cpp_concepts=202002L>" "$<${languages}:-Wno-macro-redefined>"
  # Asio recognises coroutine support only on GCC by itself.
  "$<${languages}:-DASIO_HAS_CO_AWAIT=1>" "$<${languages}:-DASIO_HAS_STD_COROUTINE=1>")
add_link_options(-fsanitize=address,undefined)
