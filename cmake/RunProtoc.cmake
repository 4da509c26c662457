# cmake -P RunProtoc.cmake -- <protoc> <argument>...
# Runs protoc and passes on all it prints but the two notices that the schema files draw by
# design: each file keeps every import, also one whose types it does not use, as the server's
# files do (an import is a dependency in the file's description, which the driver's pool holds),
# and GeneralRPC.proto declares no syntax, as the server's does (proto2 either way). Anything
# else protoc says, a new warning among it, is shown, and its failure fails the build.
set(command)
set(isProtoc FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(isProtoc)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(isProtoc TRUE)
  endif()
endforeach()
if(NOT command)
  message(FATAL_ERROR "usage: cmake -P RunProtoc.cmake -- <protoc> <argument>...")
endif()

execute_process(COMMAND ${command} RESULT_VARIABLE result OUTPUT_VARIABLE said ERROR_VARIABLE said)
string(REGEX REPLACE "[^\n]*\\.proto:[0-9]+:[0-9]+: warning: Import [^\n]*\\.proto is unused\\.\n" ""
       said "${said}")
string(REGEX REPLACE "\\[libprotobuf WARNING [^\n]*\\] No syntax specified for the proto file: GeneralRPC\\.proto\\.[^\n]*\n"
       "" said "${said}")
string(STRIP "${said}" said)
if(said)
  message(NOTICE "${said}")
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "protoc failed (${result})")
endif()
