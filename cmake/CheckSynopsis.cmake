# Each switch the usage text names is in the manual page's SYNOPSIS, so that a
# new switch is not left out of it.
#   cmake -DPROGRAM=<quovane> -DPAGE=<quovane.1> -P CheckSynopsis.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${PROGRAM} /help OUTPUT_VARIABLE Usage RESULT_VARIABLE Code)
string(REGEX MATCHALL "\n  /[a-z0-9?]+" Switches "${Usage}")
if(NOT Code EQUAL 0 OR NOT Switches)
  message(FATAL_ERROR "${PROGRAM} /help gave exit code ${Code} and no switch:\n${Usage}")
endif()

file(READ ${PAGE} Page)
string(FIND "${Page}" "\n.SH SYNOPSIS\n" Start)
if(Start EQUAL -1)
  message(FATAL_ERROR "${PAGE} has no SYNOPSIS")
endif()
math(EXPR Start "${Start} + 1")
string(SUBSTRING "${Page}" ${Start} -1 Synopsis)
string(FIND "${Synopsis}" "\n.SH " End)
string(SUBSTRING "${Synopsis}" 0 ${End} Synopsis)

set(Missing "")
foreach(Switch IN LISTS Switches)
  string(STRIP "${Switch}" Switch)
  string(REPLACE "?" "\\?" Pattern "${Switch}")
  # /r is not found in /restore.
  if(NOT Synopsis MATCHES "${Pattern}([^A-Za-z0-9]|$)")
    string(APPEND Missing " ${Switch}")
  endif()
endforeach()
if(Missing)
  message(FATAL_ERROR "The SYNOPSIS of ${PAGE} lacks switches of the usage text:${Missing}")
endif()
