# One Debian package of the whole project, made by CPack (scripts/package): the library with its
# headers and CMake and pkg-config files, the panel, the tool, the simulator and their pages.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tqv318)
set(CPACK_PACKAGE_VENDOR "TQV318 project")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "TQV318 bench instrument: remote front panel and Zelbus link")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(BUSLINK_PACKAGE_MAINTAINER "TQV318 maintainers <tqv318@localhost>" CACHE STRING
    "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BUSLINK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# The summary above is the first line; this is the rest.
set(CPACK_PACKAGE_DESCRIPTION
    "remotepanel shows a live replica of the TQV318's front panel (LCD, keypad,
lamps) and operates the instrument over a serial line. libbuslink is the
Zelbus link behind it, for C++ programs (CMake package and pkg-config);
buslink-tool lists the serial ports and runs one exchange from the command
line, and tqv318-sim simulates the instrument on a pseudo-terminal.")
# The libraries the programs link, found by dpkg-shlibdeps; the Qt platform plugins that the
# panel loads at run time are no link dependency, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "socat")
include(CPack)
