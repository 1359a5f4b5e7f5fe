# CMake generated Testfile for 
# Source directory: /work/main
# Build directory: /work/main/build
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
subdirs("src/link")
subdirs("src/ui")
subdirs("sim")
subdirs("src/currentloop")
subdirs("src/configurations")
subdirs("src/errorlog")
subdirs("src/shell")
subdirs("src/app")
subdirs("assets")
subdirs("tests")
subdirs("bench")
