# Copyright (c) 2026 The kelpa authors
# SPDX-License-Identifier: MIT
# The Debian package: everything under /opt/kelpa, so it never replaces the system's own
# programs of the same names.
install(FILES ${PROJECT_SOURCE_DIR}/man/kill.1 ${PROJECT_SOURCE_DIR}/man/tyvar.1
              ${PROJECT_SOURCE_DIR}/man/tezzo.1 ${PROJECT_SOURCE_DIR}/man/free.1
              ${PROJECT_SOURCE_DIR}/man/uptime.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/man/libkelpa.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelpa)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "process signaller and renicer, memory and uptime reports")
# The extended description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "kill signals processes by ID and converts signal names; tyvar signals, and
tezzo renices, every process that matches terminal, user, process ID, command,
command-line and age criteria, acting only on the process that matched, and
tyvar and kill can wait until the processes are gone. free reports used and
free memory and swap, of the machine or of the caller's control group, and
uptime the system's status line. All share the library libkelpa.
.
Everything is installed under /opt/kelpa, beside the system's own programs of
the same names, which it never replaces.")
set(CPACK_PACKAGE_CONTACT "kelpa developers <kelpa@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /opt/kelpa)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34)")
if(CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
endif()

# The documents Debian wants of every package, added to the staged files; no maintainer scripts:
# the library's directory is none the loader searches, and the programs find it by their own.
set(CPACK_KELPA_DEBIAN_DIR ${CMAKE_CURRENT_LIST_DIR}/debian)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/docs.cmake)
include(CPack)
