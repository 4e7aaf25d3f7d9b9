# Installation for all users and the Debian package (cpack -G DEB), the same files as
# "scripts/install --system":
#   /opt/Orvel Sync/                                   OrvelSync, OrvelUninstaller, OrvelSync.svg
#   /usr/local/share/applications/Orvel Sync.desktop   the menu entry
#   /var/lib/Velmor Software/Installations/Orvel Sync.ini   the record OrvelUninstaller reads
# The menu entry and the record come only with the desktop program: without it there is nothing
# to start or to remove.
set(ORVEL_INSTALL_FOLDER "/opt/Orvel Sync")

install(TARGETS OrvelUninstaller RUNTIME DESTINATION "${ORVEL_INSTALL_FOLDER}" COMPONENT program)
install(FILES ${ORVEL_SOURCE_ROOT}/uninstaller/resources/OrvelSync.svg
  DESTINATION "${ORVEL_INSTALL_FOLDER}" COMPONENT program)

if(TARGET OrvelSync)
  install(TARGETS OrvelSync RUNTIME DESTINATION "${ORVEL_INSTALL_FOLDER}" COMPONENT program)
  if(TARGET OrvelUpdateStarter)
    install(TARGETS OrvelUpdateStarter RUNTIME DESTINATION "${ORVEL_INSTALL_FOLDER}" COMPONENT program)
  endif()
  set(ORVEL_DESKTOP_ENTRY ${CMAKE_BINARY_DIR}/package/Orvel\ Sync.desktop)
  # The same entry scripts/install writes; the fixed folder needs no escaping.
  set(ORVEL_PROGRAM_EXEC "\"${ORVEL_INSTALL_FOLDER}/OrvelSync\"")
  set(ORVEL_UNINSTALLER_EXEC "\"${ORVEL_INSTALL_FOLDER}/OrvelUninstaller\"")
  set(ORVEL_ICON "${ORVEL_INSTALL_FOLDER}/OrvelSync.svg")
  configure_file(${ORVEL_SOURCE_ROOT}/uninstaller/resources/OrvelSync.desktop.in ${ORVEL_DESKTOP_ENTRY} @ONLY)
  set(ORVEL_RECORD ${CMAKE_BINARY_DIR}/package/Orvel\ Sync.ini)
  file(WRITE ${ORVEL_RECORD}
    "[Uninstall]\nInstallLocation=${ORVEL_INSTALL_FOLDER}\nDisplayVersion=${PROJECT_VERSION}\n")
  install(FILES ${ORVEL_DESKTOP_ENTRY} DESTINATION /usr/local/share/applications COMPONENT program)
  install(FILES ${ORVEL_RECORD} DESTINATION "/var/lib/Velmor Software/Installations" COMPONENT program)
else()
  message(STATUS "OrvelSync is not a target yet: the package holds only the uninstaller")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvel-sync)
set(CPACK_PACKAGE_VENDOR "Velmor Software")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Keeps folders identical on this computer, the network and FTP servers")
set(CPACK_PACKAGE_CONTACT "Velmor Software <support@velmor.invalid>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries the programs link against, found by dpkg-shlibdeps; the Qt platform plug-ins
# are loaded at run time and named by hand. pkexec lets the uninstaller ask for root's rights;
# a CJK font shows the Japanese and Chinese names of its language menu.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec, fonts-noto-cjk | fonts-droid-fallback")
set(CPACK_STRIP_FILES ON)
include(CPack)
