# Runs PROGRAM OPTION with no display of any kind and checks that it exits with
# status 0 and prints what EXPECTED matches on its standard output.
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
            ${PROGRAM} ${OPTION}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${PROGRAM} ${OPTION} ended with ${status}:\n${output}${errors}")
endif()
if(NOT output MATCHES "${EXPECTED}")
  message(FATAL_ERROR "${PROGRAM} ${OPTION} printed:\n${output}\nexpected to match: ${EXPECTED}")
endif()
message(STATUS "${PROGRAM} ${OPTION}: status 0\n${output}")
