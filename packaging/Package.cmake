# The Debian package, built by CPack from the install rules:
#     cpack --config build/CPackConfig.cmake -G DEB -B build/package
# (scripts/package.sh does it all). Run-time libraries are found by
# dpkg-shlibdeps from what the executables link; what is loaded at run time
# rather than linked is named here.
set(CPACK_PACKAGE_NAME axivane)
set(CPACK_PACKAGE_VENDOR Corvath)
set(CPACK_PACKAGE_CONTACT "Corvath <axivane@corvath.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tuning and configuration utility for the KR7040 stepper drive")
# One line per line of the control file's extended description, each under
# 80 columns as Debian wants it.
set(CPACK_PACKAGE_DESCRIPTION
    "Connects to a KR7040 digital stepper-motor drive over a serial line
(Modbus RTU), tunes its current loop with a step test and a zoomable
response plot, edits its configuration, reads and clears its error log,
and stores the settings in the drive or resets it to the factory
configuration. Includes axivane-cli for scripts and kr7040-sim, a
simulated drive on a pseudo-terminal, for trying the program without
hardware.")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)   # axivane_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${AXIVANE_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The fonts the windows use are the ones scripts/setup.sh installs for them
# (every fonts-* package there); Qt's platform plugins (X11, Wayland) are only
# recommended by Qt's own packages, yet without them no window opens.
file(READ ${PROJECT_SOURCE_DIR}/scripts/setup.sh setup_script)
string(REGEX MATCHALL "fonts-[a-z0-9.+-]+" font_packages "${setup_script}")
list(REMOVE_DUPLICATES font_packages)
list(JOIN font_packages ", " font_depends)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, ${font_depends}")

# The post-install step only prints the dialout hint; nothing runs as root later.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
