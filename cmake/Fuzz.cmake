# Fuzz harnesses: each parser of outside bytes has one LLVMFuzzerTestOneInput harness and a small seed
# corpus beside it.
#
#   cellrouter_add_fuzzer(NAME SOURCES src... [LINK lib...] [INCLUDE dir...] CORPUS dir)
#
# In the fuzz preset (clang, CELLROUTER_FUZZ=ON) the harness is a libFuzzer program `fuzz_NAME`, and
# the test run gives it a bounded run (`fuzz.NAME`, label "fuzz"); scripts/fuzz runs it for as long as
# asked. In every other build the same harness is linked with a replay driver (`fuzzreplay_NAME`) that
# feeds it the seed corpus and a fixed set of edits of each seed (test `fuzzreplay.NAME`), so the harness
# keeps compiling and its seeds keep passing under the sanitizers with gcc too.
set(CELLROUTER_FUZZ_RUNS 20000 CACHE STRING "libFuzzer runs of each harness in the test run")
set(CELLROUTER_FUZZ_SECONDS 20 CACHE STRING "time limit of each harness in the test run")

set(CELLROUTER_FUZZ_REPLAY_MAIN ${CMAKE_CURRENT_LIST_DIR}/../fuzz/replay_main.cpp)

if(CELLROUTER_FUZZ AND NOT TARGET fuzzers)
  add_custom_target(fuzzers)
endif()
# The replay driver, compiled once for every harness.
if(NOT CELLROUTER_FUZZ AND NOT TARGET cellrouter_fuzz_replay_main)
  add_library(cellrouter_fuzz_replay_main OBJECT ${CELLROUTER_FUZZ_REPLAY_MAIN})
endif()

function(cellrouter_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LINK;INCLUDE" ${ARGN})
  if(NOT F_CORPUS)
    message(FATAL_ERROR "fuzzer ${name}: a seed CORPUS directory is required")
  endif()
  if(CELLROUTER_FUZZ)
    set(exe fuzz_${name})
    add_executable(${exe} ${F_SOURCES})
    target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzzers ${exe})
    set(work ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
    # New inputs go to the build tree's working corpus; the seeds in the source tree are only read.
    add_test(NAME fuzz.${name}
             COMMAND sh -c "mkdir -p '${work}' && exec \"$0\" -runs=${CELLROUTER_FUZZ_RUNS} -max_total_time=${CELLROUTER_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=1024 -print_final_stats=1 '${work}' '${F_CORPUS}'"
                     $<TARGET_FILE:${exe}>)
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 120)
  else()
    set(exe fuzzreplay_${name})
    add_executable(${exe} ${F_SOURCES} $<TARGET_OBJECTS:cellrouter_fuzz_replay_main>)
    add_test(NAME fuzzreplay.${name} COMMAND ${exe} ${F_CORPUS})
    set_tests_properties(fuzzreplay.${name} PROPERTIES LABELS fuzzreplay TIMEOUT 120)
  endif()
  if(F_LINK)
    target_link_libraries(${exe} PRIVATE ${F_LINK})
  endif()
  if(F_INCLUDE)
    target_include_directories(${exe} PRIVATE ${F_INCLUDE})
  endif()
endfunction()
