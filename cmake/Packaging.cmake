# What `cmake --install` puts where, and the packages CPack makes of it: a .deb on Linux (the
# plug-in in the plugdeck plug-in folder, plugdeck-host with its desktop entry and icon, pvtext,
# the README), a .zip on Windows (Pagevigil.dll, plugdeck-host.exe, a short read-me). The tests,
# benchmarks and test servers are not installed.

set(CPACK_PACKAGE_NAME pagevigil)
set(CPACK_PACKAGE_VENDOR "Pagevigil")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Watches web pages and asks whether to visit one that shows new lines")
set(CPACK_PACKAGE_CONTACT "Pagevigil developers <pagevigil@localhost>")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/LEGGIMI.txt ${PROJECT_BINARY_DIR}/LEGGIMI.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/LEGGIMI.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
  # The archive opens into one folder named for the version.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(PV_ICON_PNG ${PROJECT_BINARY_DIR}/pagevigil.png)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_custom_command(OUTPUT ${PV_ICON_PNG}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/make-icon.py ${PV_ICON_PNG}
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/make-icon.py
    COMMENT "Drawing the desktop icon")
  add_custom_target(pv_icon_png ALL DEPENDS ${PV_ICON_PNG})
  install(FILES ${PV_ICON_PNG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/plugdeck-host.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pagevigil)
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # xdg-open opens the pages the user chooses to visit; Qt draws its windows through a platform
  # plug-in; libcurl is loaded at the first download and ICU at the first conversion or
  # comparison that needs it (no link to either for dpkg-shlibdeps to see): ICU of the version
  # built against, the one the loader tries first.
  find_package(ICU REQUIRED COMPONENTS uc)
  string(REGEX MATCH "^[0-9]+" PV_ICU_MAJOR "${ICU_VERSION}")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, qt6-qpa-plugins, libcurl4 | libcurl3-gnutls, libicu${PV_ICU_MAJOR}")
endif()
include(CPack)
