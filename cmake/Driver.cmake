# The product: librazivodbc.so. Only the ODBC SQL* entry points leave the library; the version
# script hides everything else, the C tools included. The address and thread sanitizer trees build
# it too, for the end-to-end tests that drive it from several threads (built only when those tests
# are added).
if(NOT TARGET ODBC OR QUARN_SANITIZE STREQUAL "fuzzer")
  return()
endif()

set(QUARN_DRIVER_DISPLAY_NAME "Radado Raziv ODBC Driver")
add_library(razivodbc SHARED ${PROJECT_SOURCE_DIR}/ODBC/CInterface/DriverLibrary.cpp)
# The ODBC library is linked whole: its entry points are referenced only by the driver manager.
set(driver_libs $<LINK_LIBRARY:WHOLE_ARCHIVE,ODBC>)
foreach(lib DSII DriverSupport DSI Support clientlib RazivProtocol)
  if(TARGET ${lib})
    list(APPEND driver_libs ${lib})
  endif()
endforeach()
target_link_libraries(razivodbc PRIVATE ${driver_libs})
set(version_script ${PROJECT_SOURCE_DIR}/ODBC/razivodbc.map)
# nodelete: a driver manager may unload the driver after the last environment and load it again
# later; the shared protobuf library keeps the log handler the client set, which is code of the
# driver, and the protocol's schema pool is made once for the process's life, so the driver stays
# loaded and starts again from its own state.
target_link_options(razivodbc PRIVATE
  -Wl,--version-script=${version_script} -Wl,--no-undefined -Wl,-z,defs -Wl,-z,nodelete)
set_target_properties(razivodbc PROPERTIES LINK_DEPENDS ${version_script})
if(QUARN_SANITIZE)
  set_target_properties(razivodbc PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
