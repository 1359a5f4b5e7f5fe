# What the package ships of each program, in one function: the executable in
# bin/ (GNUInstallDirs), its version from the project's version, and its manual
# page from packaging/man/<program>.1. A new program ships with one line:
#     ship_program(axivane-cli)
include(GNUInstallDirs)

# Where the program's own data (the lamp bitmaps) is installed, and the same
# folder as seen from the installed executables (../share/axivane), so an
# installed program finds it wherever the prefix is.
set(AXIVANE_DATA_DIR ${CMAKE_INSTALL_DATADIR}/axivane)
file(RELATIVE_PATH AXIVANE_DATA_FROM_BIN
     /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${AXIVANE_DATA_DIR})

# The programs shipped so far, for the packaging's checks and listings.
set_property(GLOBAL PROPERTY SHIPPED_PROGRAMS "")

function(ship_program target)
    target_compile_definitions(${target} PRIVATE AXIVANE_VERSION="${PROJECT_VERSION}")
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

    # The page's @PROJECT_VERSION@ becomes the version; Debian ships manual
    # pages compressed, without name or time stamp in the gzip header.
    set(source ${PROJECT_SOURCE_DIR}/packaging/man/${target}.1)
    if(NOT EXISTS ${source})
        message(FATAL_ERROR "${target} ships without a manual page: write ${source}")
    endif()
    set(page ${CMAKE_BINARY_DIR}/man/${target}.1)
    configure_file(${source} ${page} @ONLY)
    set(compressed ${page}.gz)
    add_custom_command(
        OUTPUT ${compressed}
        COMMAND sh -c "gzip -9 -n -c \"$0\" > \"$1\"" ${page} ${compressed}
        DEPENDS ${page}
        COMMENT "Compressing the manual page of ${target}"
        VERBATIM)
    add_custom_target(${target}_manual ALL DEPENDS ${compressed})
    install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

    set_property(GLOBAL APPEND PROPERTY SHIPPED_PROGRAMS ${target})
endfunction()
