# The fuzz build (ZVMAF_BUILD_FUZZ, clang's libFuzzer): every library of the tree is compiled
# with the fuzzer's coverage and the address sanitizer, so that a target steers through all
# the code it reaches and an access out of bounds anywhere in it is seen; the targets link
# libFuzzer's driver (fuzz/CMakeLists.txt). The foundation leaves its fatal-signal handlers
# out of this build (engine/zvmaf/common), so that the sanitizer's and libFuzzer's own report
# a crash, an abort or a failed integrity check and keep the input that caused it.
if(NOT ZVMAF_BUILD_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "The fuzz targets need clang and its libFuzzer (-DCMAKE_CXX_COMPILER=clang++)")
endif()
if(ZVMAF_SANITIZE)
  message(FATAL_ERROR "The fuzz build brings its own sanitizer: leave ZVMAF_SANITIZE empty")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer)
add_link_options(-fsanitize=address)
