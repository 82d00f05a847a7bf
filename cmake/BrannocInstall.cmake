# What `cmake --install` puts where, and the Debian package (`cpack -G DEB` in the build folder).
#
#   <prefix>/lib/brannoc/          Brannoc, Ostrevik, as3tool, mkmodes and libftpxfer.so side by side:
#                                  Brannoc loads the component from beside itself unless an updated
#                                  one stands in the mapped system folder, and the folder is also a
#                                  complete new build for Ostrevik to install from.
#   <prefix>/bin/                  links to the four programs
#   <prefix>/share/brannoc/examples the sample bank script
#   <prefix>/share/doc/brannoc     README.md

set(BRANNOC_PROGRAMS Brannoc Ostrevik as3tool mkmodes)
foreach(program ${BRANNOC_PROGRAMS})
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${BRANNOC_INSTALL_DIR})
  endif()
endforeach()
install(TARGETS ftpxfer LIBRARY DESTINATION ${BRANNOC_INSTALL_DIR})

# What is installed links only system libraries (Brannoc loads the component by its full path), so it
# carries no library search path, in the build folder either. A search path made there would end in
# empty entries (room for the installed one), and an empty entry is the current folder: the loader
# would try every library in whatever folder the program was started from, and there look for dozens
# of names per library before each start.
foreach(target ${BRANNOC_PROGRAMS} ftpxfer)
  if(TARGET ${target})
    set_target_properties(${target} PROPERTIES SKIP_BUILD_RPATH ON)
  endif()
endforeach()

# The links in bin/ point into the program folder by a relative path, so the tree can move.
file(RELATIVE_PATH BRANNOC_BIN_TO_PROGRAMS ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/brannoc)
foreach(program ${BRANNOC_PROGRAMS})
  if(TARGET ${program})
    install(CODE "
      set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
      file(MAKE_DIRECTORY \"\${bin}\")
      message(STATUS \"Installing: \${bin}/${program}\")
      file(CREATE_LINK \"${BRANNOC_BIN_TO_PROGRAMS}/${program}\" \"\${bin}/${program}\" SYMBOLIC)")
  endif()
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/examples/DEMOBANK.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/brannoc/examples)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/brannoc)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brannoc)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Brannoc developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Bank file-transfer engine (Brannoc) and its updater (Ostrevik)")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# The run-time libraries (libcurl, libssh, FLTK, X11) are read off the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# SHOWFILE opens files through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
include(CPack)
