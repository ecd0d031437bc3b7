# On x64 Windows there is one calling convention and no name decoration, so
# the .def files written for 32-bit stdcall (names such as FT_Read@16, or
# "ORV31T_Open = ORV31T_Open@4 @3") are turned into their plain-name form.
# Ordinals ("@3", after a space) are kept. The output is rewritten only when
# it changes, so that configuring again relinks nothing.
function(orv31t_plain_name_def source output)
  file(READ ${source} text)
  string(REGEX REPLACE " = [A-Za-z0-9_]+@[0-9]+" "" text "${text}")
  string(REGEX REPLACE "([A-Za-z0-9_])@[0-9]+" "\\1" text "${text}")
  file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${source})
  set(text "; Made by the build from ${shown}: plain names for x64.\n${text}")
  set(old "")
  if(EXISTS ${output})
    file(READ ${output} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${output} "${text}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
