# Qt's headers (and, in the tests, GoogleTest's) are most of what each file of
# this project compiles. They are precompiled once per build tree and reused by
# every target that compiles with the same flags, instead of being parsed again
# for each of the ~250 files (the mocs included).
#
# Two headers are precompiled, each in a tiny target of its own whose only
# usage requirements are those of what it precompiles:
#   qt_pch    Qt Widgets' base headers: the program's libraries and programs;
#   test_pch  the same and gtest.h: every target that links GoogleTest.
# A target reuses one when it links Qt Widgets (and GoogleTest for test_pch),
# directly or through its libraries' interfaces; others (Qt Core only, the
# fuzz targets' plain C++) compile as before. The compiler checks that a
# reused header was built with compatible flags and macros, and says so
# (-Winvalid-pch) when not; a target that adds macros of its own (the
# program's version, a path for the tests) still matches, as the headers do not
# use them.
#
# The set is kept small on purpose: a header in it is included for every file,
# so a file that forgot to include it would still compile here. Each of these
# comes with any Qt widget header anyway.
option(AXIVANE_PCH "Precompile Qt's and GoogleTest's headers once per build tree" ON)

set(AXIVANE_QT_PCH_HEADERS
    <QtCore/QObject>
    <QtCore/QString>
    <QtCore/QList>
    <QtCore/QByteArray>
    <QtWidgets/QWidget>
)

# Every target defined in DIRECTORY and below it.
function(axivane_targets_below directory out)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    axivane_targets_below(${subdirectory} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# True in OUT when TARGET compiles against LIBRARY: it links it, or a library
# it links passes it on in its interface. ($<LINK_ONLY:...> entries, a static
# library's private links, pass nothing on to compile with.)
function(axivane_compiles_against target library out)
  set(seen "")
  get_target_property(pending ${target} LINK_LIBRARIES)
  while(pending)
    list(POP_FRONT pending item)
    if(item STREQUAL library)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(item IN_LIST seen OR item MATCHES "^\\$<" OR NOT TARGET ${item})
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND pending ${interface})
    endif()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# A static library that precompiles HEADERS for targets that link LIBRARIES.
function(axivane_add_pch_target name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "HEADERS;LIBRARIES")
  set(source ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The headers' precompiled form is all ${name} builds.\n")
  add_library(${name} STATIC ${source})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
  target_precompile_headers(${name} PRIVATE ${arg_HEADERS})
endfunction()

# Call once, after every target is defined.
function(axivane_share_precompiled_headers)
  if(NOT AXIVANE_PCH)
    return()
  endif()
  axivane_add_pch_target(qt_pch HEADERS ${AXIVANE_QT_PCH_HEADERS} LIBRARIES Qt6::Widgets)
  if(TARGET GTest::gtest)
    axivane_add_pch_target(test_pch HEADERS ${AXIVANE_QT_PCH_HEADERS} <gtest/gtest.h>
                           LIBRARIES Qt6::Widgets GTest::gtest)
  endif()

  axivane_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
       OR own OR reused OR target MATCHES "^(qt|test)_pch$")
      continue()
    endif()
    axivane_compiles_against(${target} Qt6::Widgets widgets)
    if(NOT widgets)
      continue()
    endif()
    axivane_compiles_against(${target} GTest::gtest gtest)
    if(gtest AND TARGET test_pch)
      target_precompile_headers(${target} REUSE_FROM test_pch)
    elseif(NOT gtest)
      target_precompile_headers(${target} REUSE_FROM qt_pch)
    endif()
  endforeach()
endfunction()
