# Additional clean files
cmake_minimum_required(VERSION 3.16)

if("${CONFIG}" STREQUAL "" OR "${CONFIG}" STREQUAL "Debug")
  file(REMOVE_RECURSE
  "src/link/CMakeFiles/link_autogen.dir/AutogenUsed.txt"
  "src/link/CMakeFiles/link_autogen.dir/ParseCache.txt"
  "src/link/link_autogen"
  "src/ui/CMakeFiles/ui_autogen.dir/AutogenUsed.txt"
  "src/ui/CMakeFiles/ui_autogen.dir/ParseCache.txt"
  "src/ui/ui_autogen"
  "tests/support/CMakeFiles/test_support_autogen.dir/AutogenUsed.txt"
  "tests/support/CMakeFiles/test_support_autogen.dir/ParseCache.txt"
  "tests/support/test_support_autogen"
  )
endif()
