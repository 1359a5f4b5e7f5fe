src/shell/shell_autogen/timestamp: \
  /work/main/src/shell/AboutBox.cpp \
  /work/main/src/shell/AboutBox.h \
  /work/main/src/shell/CMakeLists.txt \
  /work/main/src/shell/DriveCommands.cpp \
  /work/main/src/shell/DriveCommands.h \
  /work/main/src/shell/HelpCommands.cpp \
  /work/main/src/shell/HelpCommands.h \
  /work/main/src/shell/ShellServices.h \
  /usr/bin/cmake
