# The message catalogue: XML files under messages/<locale>/, copied into the folder razivodbc/
# next to the built driver, where the driver looks for them
# (<driver dir>/razivodbc/<locale>/<base name>.xml).

if(NOT TARGET razivodbc)
  return()
endif()

set(quarn_messages_dir ${PROJECT_SOURCE_DIR}/messages)
file(GLOB_RECURSE quarn_message_files CONFIGURE_DEPENDS ${quarn_messages_dir}/*.xml)
set(quarn_messages_stamp ${CMAKE_CURRENT_BINARY_DIR}/razivodbc_messages.stamp)
add_custom_command(
  OUTPUT ${quarn_messages_stamp}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${quarn_messages_dir}
          $<TARGET_FILE_DIR:razivodbc>/razivodbc
  COMMAND ${CMAKE_COMMAND} -E touch ${quarn_messages_stamp}
  DEPENDS ${quarn_message_files}
  COMMENT "Copying the message files next to the driver"
  VERBATIM)
add_custom_target(razivodbc_messages DEPENDS ${quarn_messages_stamp})
add_dependencies(razivodbc razivodbc_messages)
