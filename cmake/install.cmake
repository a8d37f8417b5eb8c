# The installed application: its identifier, icon, desktop entry and metainfo, where
# `cmake --install` puts each file, and the Debian package CPack makes of that tree.
#
# The identifier names the desktop entry, the metainfo and the icon, and the window
# takes it as its class, so the desktop groups the window under its entry.
include(GNUInstallDirs)
set(CORVANITE_APP_ID dev.corvanite.Corvanite)
set(PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging/linux)
set(ICON_SOURCE ${PACKAGING_DIR}/${CORVANITE_APP_ID}.svg)
set(ICON_TREE ${CMAKE_BINARY_DIR}/icons/hicolor)
# The window module, where the installed executable looks for it: ../lib/corvanite.
set(CORVANITE_MODULE_DIR lib/corvanite)
target_compile_definitions(corvanite_platform PRIVATE CORVANITE_MODULE_DIR="${CORVANITE_MODULE_DIR}")

# The PNG sizes of the icon, rendered from the one drawing when it changes.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(ICON_SIZES 16 24 32 48 64 128 256 512)
set(ICON_PNGS)
foreach(size ${ICON_SIZES})
  set(png ${ICON_TREE}/${size}x${size}/apps/${CORVANITE_APP_ID}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ICON_TREE}/${size}x${size}/apps
    COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${ICON_SOURCE}
    DEPENDS ${ICON_SOURCE}
    VERBATIM)
  list(APPEND ICON_PNGS ${png})
endforeach()
add_custom_target(corvanite_icons ALL DEPENDS ${ICON_PNGS})

configure_file(${PACKAGING_DIR}/${CORVANITE_APP_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/${CORVANITE_APP_ID}.metainfo.xml @ONLY)

# The window shows the same icon from resources compiled into its module, so it has
# one wherever it runs from, installed or not.
find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
configure_file(${PACKAGING_DIR}/icons.gresource.xml.in ${CMAKE_BINARY_DIR}/icons.gresource.xml @ONLY)
set(WINDOW_ICON_SOURCE ${CMAKE_BINARY_DIR}/window_icons.c)
add_custom_command(
  OUTPUT ${WINDOW_ICON_SOURCE}
  COMMAND ${GLIB_COMPILE_RESOURCES} --generate-source --c-name corvanite_window_icons
          --sourcedir ${ICON_TREE} --target ${WINDOW_ICON_SOURCE} ${CMAKE_BINARY_DIR}/icons.gresource.xml
  DEPENDS ${CMAKE_BINARY_DIR}/icons.gresource.xml ${ICON_PNGS}
  VERBATIM)
if(TARGET corvanite_desktop)
  target_sources(corvanite_desktop PRIVATE ${WINDOW_ICON_SOURCE})
  target_compile_definitions(corvanite_desktop PRIVATE CORVANITE_APP_ID="${CORVANITE_APP_ID}")
  install(TARGETS corvanite_desktop LIBRARY DESTINATION ${CORVANITE_MODULE_DIR})
endif()

install(TARGETS corvanite RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PACKAGING_DIR}/${CORVANITE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/${CORVANITE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${ICON_SOURCE} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size ${ICON_SIZES})
  install(FILES ${ICON_TREE}/${size}x${size}/apps/${CORVANITE_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# `make package`: a Debian package of the installed tree. Its library dependencies
# are read from what the executable and the window module link; git and curl (the
# agent's hook posts with it) are run by the program. The agent command line is the
# user's to install.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvanite)
set(CPACK_PACKAGE_VENDOR "Corvanite")
set(CPACK_PACKAGE_CONTACT "Corvanite developers <developers@corvanite.dev>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Task board for software projects whose work is done by AI coding agents")
set(CPACK_PACKAGE_DESCRIPTION
    "Keeps projects bound to local git repositories and a board of tasks for each; starting a task gives it a worktree and runs a coding agent in a terminal inside it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "git, curl")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bubblewrap, socat, ripgrep")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gh")
include(CPack)
