# CMake generated Testfile for 
# Source directory: /work/main/tests/e2e/connect
# Build directory: /work/main/build/tests/e2e/connect
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
