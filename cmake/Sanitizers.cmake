# Address and undefined-behaviour sanitizers for the whole tree; a report aborts the test.
if(CELLROUTER_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()
# Shared libraries are linked with every symbol resolved (-z defs), except in the fuzz preset: clang
# leaves the sanitizer runtime out of shared libraries, the program that loads them brings it.
set(CELLROUTER_NO_UNDEFINED -Wl,-z,defs)
# The fuzz preset: coverage for libFuzzer in every object, so a harness sees the paths of the libraries
# it drives, not only its own.
if(CELLROUTER_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "CELLROUTER_FUZZ needs clang (libFuzzer)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
  set(CELLROUTER_NO_UNDEFINED "")
endif()
