src/configurations/configurations_autogen/timestamp: \
  /work/main/src/configurations/CMakeLists.txt \
  /work/main/src/configurations/OpenConfigurationsWindow.cpp \
  /work/main/src/configurations/OpenConfigurationsWindow.h \
  /usr/bin/cmake
