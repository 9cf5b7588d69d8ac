# Read by cpack for each generator.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_MARCHFIELD_GAMES_LAYOUT)
  message(FATAL_ERROR "A Debian package installs the program as /usr/games/marchfield: configure "
                      "the build with -DMARCHFIELD_GAMES_LAYOUT=ON, then run cpack -G DEB again")
endif()
