tests/support/test_support_autogen/timestamp: \
  /work/main/tests/support/CMakeLists.txt \
  /work/main/tests/support/DriveFixture.h \
  /work/main/tests/support/Fakes.cpp \
  /work/main/tests/support/Fakes.h \
  /work/main/tests/support/VirtualClock.cpp \
  /work/main/tests/support/VirtualClock.h \
  /usr/bin/cmake
