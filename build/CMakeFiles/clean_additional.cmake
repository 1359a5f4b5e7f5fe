# Additional clean files
cmake_minimum_required(VERSION 3.16)

if("${CONFIG}" STREQUAL "" OR "${CONFIG}" STREQUAL "Debug")
  file(REMOVE_RECURSE
  "src/configurations/CMakeFiles/configurations_autogen.dir/AutogenUsed.txt"
  "src/configurations/CMakeFiles/configurations_autogen.dir/ParseCache.txt"
  "src/configurations/configurations_autogen"
  "src/currentloop/CMakeFiles/currentloop_autogen.dir/AutogenUsed.txt"
  "src/currentloop/CMakeFiles/currentloop_autogen.dir/ParseCache.txt"
  "src/currentloop/currentloop_autogen"
  "src/errorlog/CMakeFiles/errorlog_autogen.dir/AutogenUsed.txt"
  "src/errorlog/CMakeFiles/errorlog_autogen.dir/ParseCache.txt"
  "src/errorlog/errorlog_autogen"
  "src/link/CMakeFiles/link_autogen.dir/AutogenUsed.txt"
  "src/link/CMakeFiles/link_autogen.dir/ParseCache.txt"
  "src/link/link_autogen"
  "src/shell/CMakeFiles/shell_autogen.dir/AutogenUsed.txt"
  "src/shell/CMakeFiles/shell_autogen.dir/ParseCache.txt"
  "src/shell/shell_autogen"
  "src/ui/CMakeFiles/ui_autogen.dir/AutogenUsed.txt"
  "src/ui/CMakeFiles/ui_autogen.dir/ParseCache.txt"
  "src/ui/ui_autogen"
  "tests/support/CMakeFiles/test_support_autogen.dir/AutogenUsed.txt"
  "tests/support/CMakeFiles/test_support_autogen.dir/ParseCache.txt"
  "tests/support/test_support_autogen"
  )
endif()
