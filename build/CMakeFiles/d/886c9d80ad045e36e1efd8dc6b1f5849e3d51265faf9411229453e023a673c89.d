src/errorlog/errorlog_autogen/timestamp: \
  /work/main/src/errorlog/CMakeLists.txt \
  /work/main/src/errorlog/OpenErrorLogWindow.cpp \
  /work/main/src/errorlog/OpenErrorLogWindow.h \
  /usr/bin/cmake
