# macOS: the program builds as the application bundle "Zorvik Client.app", with its Info.plist,
# an icon set scaled from the embedded icon, and the fonts' licence among its resources.
set(icon ${PROJECT_SOURCE_DIR}/bootstrap/data/icon.png)
set(iconset ${CMAKE_CURRENT_BINARY_DIR}/Zorvik.iconset)
set(icns ${CMAKE_CURRENT_BINARY_DIR}/Zorvik.icns)
set(scale_commands)
foreach(size 16 32 128 256 512)
  math(EXPR double "${size} * 2")
  list(APPEND scale_commands
    COMMAND scale_icon ${icon} ${iconset}/icon_${size}x${size}.png ${size}
    COMMAND scale_icon ${icon} ${iconset}/icon_${size}x${size}@2x.png ${double})
endforeach()
add_custom_command(OUTPUT ${icns}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${iconset}
  ${scale_commands}
  COMMAND iconutil --convert icns --output ${icns} ${iconset}
  DEPENDS scale_icon ${icon}
  COMMENT "Making the application icon")

set(fonts_licence ${PROJECT_SOURCE_DIR}/bootstrap/toolkit/data/LICENSE)
set_source_files_properties(${icns} ${fonts_licence} PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
target_sources(zorvik-bootstrap PRIVATE ${icns} ${fonts_licence})

# Every key written out here; CMake's own pass over the file then finds nothing to replace.
set(bundle_executable "Zorvik Client")
get_filename_component(bundle_icon ${icns} NAME)
configure_file(Info.plist.in Info.plist @ONLY)
set_target_properties(zorvik-bootstrap PROPERTIES
  OUTPUT_NAME ${bundle_executable}
  MACOSX_BUNDLE TRUE
  MACOSX_BUNDLE_INFO_PLIST ${CMAKE_CURRENT_BINARY_DIR}/Info.plist)

install(TARGETS zorvik-bootstrap BUNDLE DESTINATION .)
