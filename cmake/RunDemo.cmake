# Converts a fresh copy of the bundled examples, so that tracked files never change.
file(REMOVE_RECURSE "${DEMO_DIR}")
file(COPY "${EXAMPLES}/" DESTINATION "${DEMO_DIR}")
message(STATUS "Converting a copy of the examples in ${DEMO_DIR}")
execute_process(COMMAND "${QUOVANE}" /filemask "*.dfm" /r /verbose 2
  WORKING_DIRECTORY "${DEMO_DIR}" RESULT_VARIABLE Code)
if(NOT Code EQUAL 0)
  message(FATAL_ERROR "quovane ended with exit code ${Code}")
endif()
file(GLOB_RECURSE Result RELATIVE "${DEMO_DIR}" "${DEMO_DIR}/*")
list(SORT Result)
string(REPLACE ";" "\n  " Result "${Result}")
message(STATUS "Files now in the copy:\n  ${Result}")
