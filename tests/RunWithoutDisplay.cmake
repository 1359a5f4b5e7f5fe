# Runs PROGRAM OPTION with no display of any kind and checks that it exits with
# STATUS (0 unless given) and prints what EXPECTED matches on its standard
# output (on its standard error when STATUS is not 0).
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
            ${PROGRAM} ${OPTION}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors)
if(NOT DEFINED STATUS)
  set(STATUS 0)
endif()
if(NOT status STREQUAL "${STATUS}")
  message(FATAL_ERROR "${PROGRAM} ${OPTION} ended with ${status}, not ${STATUS}:\n${output}${errors}")
endif()
if(NOT STATUS STREQUAL "0")
  set(output "${errors}")
endif()
if(NOT output MATCHES "${EXPECTED}")
  message(FATAL_ERROR "${PROGRAM} ${OPTION} printed:\n${output}\nexpected to match: ${EXPECTED}")
endif()
message(STATUS "${PROGRAM} ${OPTION}: status ${STATUS}\n${output}")
