# The fuzz build: every library instrumented for libFuzzer's coverage and checked by the address and
# undefined-behaviour sanitizers; tests/fuzz links each target with libFuzzer's own main.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "BRANNOC_FUZZ needs clang: -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
# The DES tables are computed at compile time; clang's default step limit is too small for them.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fconstexpr-steps=100000000>)

# Seconds each target runs in the bounded CI run (ctest -L fuzz).
set(BRANNOC_FUZZ_SECONDS 15 CACHE STRING "Seconds of each fuzz target's bounded run")
