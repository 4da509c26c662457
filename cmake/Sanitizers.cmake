# QUARN_SANITIZE selects a sanitizer build: "address" (address + undefined behaviour), "thread",
# or "fuzzer" (clang only: the fuzz targets as libFuzzer programs, with address and undefined
# behaviour). A sanitizer build compiles only the tests that opt into it (label "asan", "tsan" or
# "fuzz") and what they link; everything else is left out of the default target.
set(QUARN_SANITIZE "" CACHE STRING "Sanitizer build: empty, address, thread or fuzzer")
set_property(CACHE QUARN_SANITIZE PROPERTY STRINGS "" address thread fuzzer)

if(QUARN_SANITIZE STREQUAL "address")
  # GCC's "undefined" leaves out float-cast-overflow, and the converters cast doubles to integers.
  set(QUARN_SANITIZER_FLAGS -fsanitize=address,undefined,float-cast-overflow
      -fno-sanitize-recover=undefined,float-cast-overflow
      -fno-omit-frame-pointer)
  set(QUARN_SANITIZER_LABEL asan)
elseif(QUARN_SANITIZE STREQUAL "thread")
  set(QUARN_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  set(QUARN_SANITIZER_LABEL tsan)
elseif(QUARN_SANITIZE STREQUAL "fuzzer")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUARN_SANITIZE=fuzzer needs clang (CC=clang CXX=clang++)")
  endif()
  # Coverage feedback everywhere; the fuzzer's own main is linked into the targets alone.
  set(QUARN_SANITIZER_FLAGS -fsanitize=fuzzer-no-link,address,undefined
      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  set(QUARN_SANITIZER_LABEL fuzz)
elseif(NOT QUARN_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QUARN_SANITIZE must be empty, address, thread or fuzzer")
endif()

if(QUARN_SANITIZER_FLAGS)
  # The sanitizer trees exist for their tests: -O1 and line tables keep the sanitizers' reports
  # exact and compile in half the time of -O2 with full debug information.
  add_compile_options(-O1 -g1)
  add_compile_options(${QUARN_SANITIZER_FLAGS})
  add_link_options(${QUARN_SANITIZER_FLAGS})
endif()
if(QUARN_SANITIZE STREQUAL "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # On the thread sanitizer's instrumented code at -O1, GCC takes the value of an std::optional
  # for read on paths where it is empty (GCC bug 80635: a handle's hold, ended by the optional's
  # destructor). The plain tree compiles the same code with the warning on.
  add_compile_options(-Wno-maybe-uninitialized)
endif()
