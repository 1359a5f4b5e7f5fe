# CMake generated Testfile for 
# Source directory: /work/main/tests/shell
# Build directory: /work/main/build/tests/shell
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
subdirs("window")
subdirs("commands")
