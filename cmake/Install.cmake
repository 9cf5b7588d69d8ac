# What `cmake --install` puts where (GNUInstallDirs, DESTDIR and CMAKE_INSTALL_PREFIX honoured), and
# the Debian package CPack makes from the same tree (`cpack -G DEB` in the build folder).

# Installed files are world-readable whatever the umask of the one who builds the package.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS marchfield RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The package's Maintainer and the change log's signature. The default is a placeholder that
# passes lintian without pretending to be anyone's real address.
set(MARCHFIELD_PACKAGE_CONTACT "Marchfield developers <marchfield@marchfield.invalid>"
    CACHE STRING "Name and mail address of whoever builds and answers for the package")

# The man page and the change log go in compressed as Debian wants them (gzip -9, no name or time
# stamp, so the package is the same whenever it is built); man reads either form.
find_program(MARCHFIELD_GZIP gzip)
set(MARCHFIELD_MAN_PAGE ${CMAKE_CURRENT_SOURCE_DIR}/doc/marchfield.6)
set(MARCHFIELD_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/changelog)
configure_file(doc/changelog.in ${MARCHFIELD_CHANGELOG} @ONLY)
if(MARCHFIELD_GZIP)
  set(MARCHFIELD_COMPRESSED)
  foreach(source ${MARCHFIELD_MAN_PAGE} ${MARCHFIELD_CHANGELOG})
    get_filename_component(name ${source} NAME)
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
    add_custom_command(OUTPUT ${compressed}
                       COMMAND ${MARCHFIELD_GZIP} -9 -n -c ${source} > ${compressed}
                       DEPENDS ${source} VERBATIM)
    list(APPEND MARCHFIELD_COMPRESSED ${compressed})
  endforeach()
  add_custom_target(marchfield_compressed_docs ALL DEPENDS ${MARCHFIELD_COMPRESSED})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/marchfield.6.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  install(FILES ${MARCHFIELD_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
  install(FILES ${MARCHFIELD_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

install(FILES doc/README.sysop DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME README)
install(FILES doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The sample folder a sysop copies to start from: the configuration, a launch file and a
# caller-information file that name each other.
install(FILES sample/PINEWOOD.CFG sample/LAUNCH.TXT sample/CALLINFO.BBS
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_PACKAGE_NAME marchfield)
set(CPACK_PACKAGE_VENDOR "Marchfield developers")
set(CPACK_PACKAGE_CONTACT ${MARCHFIELD_PACKAGE_CONTACT})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Civil War campaign game run as a bulletin-board door")
# One string: CPack writes each line of it as a line of the extended description.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Marchfield is a door for bulletin-board systems: the board starts it\n"
  "for one caller, who plays a campaign of fourteen Civil War battles,\n"
  "buying food, salaries, ammunition and arms and choosing a strategy for\n"
  "each battle. The door reads the board's drop files (CALLINFO.BBS,\n"
  "DOOR.SYS, DOOR32.SYS), takes the caller on a serial line, the standard\n"
  "streams, an inherited socket or a telnet connection, and shows the\n"
  "sysop the caller's screen under a status bar, with keys for chat, more\n"
  "or less time and hanging up.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The package is always laid out the Debian way, whatever the build's own install prefix.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# A Debian package keeps the program in /usr/games: cpack refuses one built for another layout.
set(CPACK_MARCHFIELD_GAMES_LAYOUT ${MARCHFIELD_GAMES_LAYOUT})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/CPackOptions.cmake)
include(CPack)
