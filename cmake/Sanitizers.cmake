# QUARN_SANITIZE selects a sanitizer build: "address" (address + undefined behaviour) or "thread".
# A sanitizer build compiles only the tests that opt into it (label "asan" or "tsan") and what they
# link; everything else is left out of the default target.
set(QUARN_SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")
set_property(CACHE QUARN_SANITIZE PROPERTY STRINGS "" address thread)

if(QUARN_SANITIZE STREQUAL "address")
  set(QUARN_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
  set(QUARN_SANITIZER_LABEL asan)
elseif(QUARN_SANITIZE STREQUAL "thread")
  set(QUARN_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  set(QUARN_SANITIZER_LABEL tsan)
elseif(NOT QUARN_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QUARN_SANITIZE must be empty, address or thread")
endif()

if(QUARN_SANITIZER_FLAGS)
  add_compile_options(${QUARN_SANITIZER_FLAGS})
  add_link_options(${QUARN_SANITIZER_FLAGS})
endif()
