add_library(kelmor_warnings INTERFACE)
target_compile_options(kelmor_warnings INTERFACE -Wall -Wextra)
# GCC 12 pairs a coroutine frame's class-specific operator new with the wrong operator delete when
# optimising and warns falsely on every Asio awaitable (GCC bug 109224).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(kelmor_warnings INTERFACE -Wno-mismatched-new-delete)
  # With optimisation GCC 12 also reports std::optional and std::vector internals as maybe
  # uninitialised or freed at an offset where they are not (GCC bugs 105593, 107138).
  target_compile_options(kelmor_warnings INTERFACE -Wno-maybe-uninitialized -Wno-free-nonheap-object)
endif()
if(KELMOR_WERROR)
  target_compile_options(kelmor_warnings INTERFACE -Werror)
endif()
if(KELMOR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
