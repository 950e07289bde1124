# What `cmake --install` puts down (under CMAKE_INSTALL_PREFIX, /usr/local by default) and
# the Debian package CPack makes of it (`make deb`, under /usr).

# The manual pages carry the version; they are installed compressed, as Debian keeps them.
set(man_pages)
foreach(page quivar.1 quivar-convert.1)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/${page}.in ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/${page}.gz
                     COMMAND sh -c "gzip -9n < ${page} > ${page}.gz"
                     DEPENDS ${PROJECT_BINARY_DIR}/man/${page} WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/man VERBATIM)
  list(APPEND man_pages ${PROJECT_BINARY_DIR}/man/${page}.gz)
endforeach()
add_custom_target(quivar_man_pages ALL DEPENDS ${man_pages})

install(TARGETS quivar quivar-convert RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/quivar.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The types of .vx .pvi .pc8 .phl for shared-mime-info (Debian's package updates its
# database by a trigger when the file arrives).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/quivar-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME quivar.xml)
foreach(size ${QUIVAR_ICON_SIZES})
  install(FILES ${PROJECT_BINARY_DIR}/icons/${size}x${size}/quivar.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quivar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "QUIVAR")
set(CPACK_PACKAGE_CONTACT "QUIVAR maintainers <maintainers@quivar.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PCM sample editor of the PC-9801, with a Japanese user interface")
set(CPACK_PACKAGE_DESCRIPTION
    "QUIVAR edits the PCM samples and ADPCM voice banks of PC-9801 sound hardware\n(VX, PVI, PC8, PHL and WAV files) in a full-screen, mouse-driven window. It runs\nagainst a small stand-in for the PC-98 it was written for. quivar-convert\nconverts between the five formats, and from WAV, AIFF, FLAC, Ogg and MP3, without\na window.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries' packages from the executables' links (dpkg-shlibdeps). The fonts are
# compiled in: xfonts-base is needed to build, not to run.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
include(CPack)
