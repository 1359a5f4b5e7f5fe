src/currentloop/currentloop_autogen/timestamp: \
  /work/main/src/currentloop/CMakeLists.txt \
  /work/main/src/currentloop/OpenCurrentLoopWindow.cpp \
  /work/main/src/currentloop/OpenCurrentLoopWindow.h \
  /usr/bin/cmake
