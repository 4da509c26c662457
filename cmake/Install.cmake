# What `cmake --install` puts under the prefix: the driver in the ODBC driver folder with its
# message catalogue in a folder of its own beside it (razivodbc/, where the driver looks for it:
# another driver in Debian's shared folder may name its message files the same), the README, and
# an odbcinst.ini template for `odbcinst -i -d -f`. The tests, the test server and the benchmark
# stay in the build tree. Every file is installed 0644 (the driver as CMake installs shared
# libraries here) and every folder the install makes 0755, whatever the umask of the one
# installing.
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
set(QUARN_INSTALL_MESSAGESDIR ${QUARN_INSTALL_DRIVERDIR}/razivodbc)
set(QUARN_INSTALL_SHAREDIR ${CMAKE_INSTALL_DATAROOTDIR}/razivodbc)
set(QUARN_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/razivodbc)

set(quarn_folder_permissions
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(quarn_file_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# CMake makes the folders above a destination with the umask: these are made first, each folder
# the install adds 0755. Folders that are there already are left as they are.
install(CODE "
  foreach(quarn_folder IN ITEMS ${QUARN_INSTALL_DRIVERDIR} ${QUARN_INSTALL_MESSAGESDIR}
                                ${QUARN_INSTALL_SHAREDIR} ${QUARN_INSTALL_DOCDIR})
    if(NOT IS_ABSOLUTE \"\${quarn_folder}\")
      set(quarn_folder \"\${CMAKE_INSTALL_PREFIX}/\${quarn_folder}\")
    endif()
    set(quarn_path \"\$ENV{DESTDIR}\${quarn_folder}\")
    set(quarn_missing)
    while(NOT EXISTS \"\${quarn_path}\" AND NOT quarn_path STREQUAL \"/\" AND
          NOT quarn_path STREQUAL \"\")
      list(PREPEND quarn_missing \"\${quarn_path}\")
      get_filename_component(quarn_path \"\${quarn_path}\" DIRECTORY)
    endwhile()
    foreach(quarn_path IN LISTS quarn_missing)
      file(MAKE_DIRECTORY \"\${quarn_path}\")
      file(CHMOD \"\${quarn_path}\" PERMISSIONS ${quarn_folder_permissions})
    endforeach()
  endforeach()
")

install(TARGETS razivodbc LIBRARY DESTINATION ${QUARN_INSTALL_DRIVERDIR})
# The driver reads <its folder>/razivodbc/<locale>/<file>.xml.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/messages/ DESTINATION ${QUARN_INSTALL_MESSAGESDIR}
        FILE_PERMISSIONS ${quarn_file_permissions}
        DIRECTORY_PERMISSIONS ${quarn_folder_permissions}
        FILES_MATCHING PATTERN "*.xml")
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${QUARN_INSTALL_DOCDIR}
        PERMISSIONS ${quarn_file_permissions})

# The template names the driver by its installed path, which is known only when installing:
# `cmake --install --prefix` may choose another prefix than the configured one. DESTDIR (a
# packager's staging root) is not part of the path the driver manager will load. It is written
# in the build tree and installed from there like the other files, so that its mode and its
# entry in the install manifest are those of the others.
set(quarn_template_staged ${CMAKE_CURRENT_BINARY_DIR}/install-staging/odbcinst.ini)
install(CODE "
  set(quarn_driver \"${QUARN_INSTALL_DRIVERDIR}/$<TARGET_FILE_NAME:razivodbc>\")
  if(NOT IS_ABSOLUTE \"\${quarn_driver}\")
    set(quarn_driver \"\${CMAKE_INSTALL_PREFIX}/\${quarn_driver}\")
  endif()
  set(quarn_template_folder \"${QUARN_INSTALL_SHAREDIR}\")
  if(NOT IS_ABSOLUTE \"\${quarn_template_folder}\")
    set(quarn_template_folder \"\${CMAKE_INSTALL_PREFIX}/\${quarn_template_folder}\")
  endif()
  file(WRITE \"${quarn_template_staged}\"
    \"[${QUARN_DRIVER_DISPLAY_NAME}]\\nDescription = ODBC driver for Radado Raziv\\nDriver = \${quarn_driver}\\n\")
  file(INSTALL DESTINATION \"\${quarn_template_folder}\" TYPE FILE
       PERMISSIONS ${quarn_file_permissions} FILES \"${quarn_template_staged}\")
")
