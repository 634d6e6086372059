# Linux: `cmake --install` puts the program in bin/, its desktop entry in share/applications/ and
# its icon, scaled from the embedded one, in the desktop's icon theme; the fonts' licence goes
# with the program, which carries the fonts.
include(GNUInstallDirs)

set(desktop_icon ${CMAKE_CURRENT_BINARY_DIR}/${ZORVIK_APP_ID}.png)
add_custom_command(OUTPUT ${desktop_icon}
  COMMAND scale_icon ${PROJECT_SOURCE_DIR}/bootstrap/data/icon.png ${desktop_icon} 256
  DEPENDS scale_icon ${PROJECT_SOURCE_DIR}/bootstrap/data/icon.png
  COMMENT "Scaling the icon for the desktop entry")
add_custom_target(desktop_icon ALL DEPENDS ${desktop_icon})
configure_file(desktop-entry.in ${ZORVIK_APP_ID}.desktop @ONLY)

install(TARGETS zorvik-bootstrap RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${ZORVIK_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${desktop_icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
install(FILES ${PROJECT_SOURCE_DIR}/bootstrap/toolkit/data/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
  RENAME fonts-LICENSE)
