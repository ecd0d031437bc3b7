# orv31t.1 from the program itself: help2man reads --help and --version, and
# each command named under "Subcommands:" adds its own --help as a
# subsection of COMMANDS, kept as preformatted text.
# cmake -DPROGRAM=path/orv31t -DHELP2MAN=path/help2man -DOUTPUT=orv31t.1 -P ManPage.cmake
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE main_help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed: ${status}")
endif()

string(REGEX MATCH "\n[Ss][Uu][Bb][Cc][Oo][Mm][Mm][Aa][Nn][Dd][Ss]:\n(  [^\n]*\n)+" listed "${main_help}")
string(REGEX MATCHALL "\n  [a-z]+" commands "${listed}")
if(NOT commands)
  message(FATAL_ERROR "no commands found in ${PROGRAM} --help")
endif()

set(include_text "[COMMANDS]\n")
foreach(command IN LISTS commands)
  string(STRIP "${command}" command)
  execute_process(COMMAND ${PROGRAM} ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${command} --help failed: ${status}")
  endif()
  # roff: a backslash is \e; a line that starts with . or ' is text, not a request.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" help "\n${help}")
  string(APPEND include_text ".SS \"orv31t ${command}\"\n.nf${help}.fi\n")
endforeach()

get_filename_component(output_dir "${OUTPUT}" DIRECTORY)
set(include_file "${output_dir}/orv31t-commands.h2m")
file(WRITE "${include_file}" "${include_text}")
execute_process(
  COMMAND ${HELP2MAN} --no-info --section=1 --name=drive\ ORV-31T\ data-acquisition\ instruments
          --include=${include_file} --output=${OUTPUT}.tmp ${PROGRAM}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed: ${status}")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
