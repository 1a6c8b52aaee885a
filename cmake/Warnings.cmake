# One warning set for the whole tree.
add_compile_options(
  -Wall -Wextra -Wformat=2 -Wformat-security -Wshadow -Wpointer-arith
  -Wcast-align -Wwrite-strings -Wundef -Wno-unused-parameter
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>
  $<$<COMPILE_LANGUAGE:C>:-Wstrict-prototypes>)
if(CELLROUTER_WERROR)
  add_compile_options(-Werror)
endif()
