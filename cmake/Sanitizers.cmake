# Address and undefined-behaviour sanitizers for the whole tree; a report aborts the test.
if(CELLROUTER_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()
