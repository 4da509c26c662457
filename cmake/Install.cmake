# What `cmake --install` puts under the prefix: the driver in the ODBC driver folder with its
# message catalogue beside it (where the driver looks for it), the README, and an odbcinst.ini
# template for `odbcinst -i -d -f`. The tests, the test server and the benchmark stay in the
# build tree.
if(NOT TARGET razivodbc OR QUARN_SANITIZE)
  return()
endif()

include(GNUInstallDirs)
# Debian keeps ODBC drivers in lib/<multiarch>/odbc/; GNUInstallDirs chooses lib/<multiarch>
# for the prefix /usr on Debian, plain lib/ elsewhere. Not cached, so that configuring again with
# another prefix follows it; -DQUARN_INSTALL_DRIVERDIR=<folder under the prefix> overrides it.
if(NOT DEFINED CACHE{QUARN_INSTALL_DRIVERDIR})
  if(CMAKE_LIBRARY_ARCHITECTURE AND
     CMAKE_INSTALL_LIBDIR MATCHES "/${CMAKE_LIBRARY_ARCHITECTURE}$")
    set(QUARN_INSTALL_DRIVERDIR ${CMAKE_INSTALL_LIBDIR}/odbc)
  else()
    set(QUARN_INSTALL_DRIVERDIR ${CMAKE_INSTALL_LIBDIR})
  endif()
endif()
set(QUARN_INSTALL_SHAREDIR ${CMAKE_INSTALL_DATAROOTDIR}/razivodbc)
set(QUARN_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/razivodbc)

install(TARGETS razivodbc LIBRARY DESTINATION ${QUARN_INSTALL_DRIVERDIR})
# The driver reads <its folder>/<locale>/<file>.xml.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/messages/ DESTINATION ${QUARN_INSTALL_DRIVERDIR}
        FILES_MATCHING PATTERN "*.xml")
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${QUARN_INSTALL_DOCDIR})

# The template names the driver by its installed path, which is known only when installing:
# `cmake --install --prefix` may choose another prefix than the configured one. DESTDIR (a
# packager's staging root) is not part of the path the driver manager will load.
install(CODE "
  set(quarn_driver \"${QUARN_INSTALL_DRIVERDIR}/$<TARGET_FILE_NAME:razivodbc>\")
  if(NOT IS_ABSOLUTE \"\${quarn_driver}\")
    set(quarn_driver \"\${CMAKE_INSTALL_PREFIX}/\${quarn_driver}\")
  endif()
  set(quarn_template \"${QUARN_INSTALL_SHAREDIR}/odbcinst.ini\")
  if(NOT IS_ABSOLUTE \"\${quarn_template}\")
    set(quarn_template \"\${CMAKE_INSTALL_PREFIX}/\${quarn_template}\")
  endif()
  message(STATUS \"Installing: \$ENV{DESTDIR}\${quarn_template}\")
  file(WRITE \"\$ENV{DESTDIR}\${quarn_template}\"
    \"[${QUARN_DRIVER_DISPLAY_NAME}]\\nDescription = ODBC driver for Radado Raziv\\nDriver = \${quarn_driver}\\n\")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\$ENV{DESTDIR}\${quarn_template}\")
")
