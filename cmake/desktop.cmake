# The desktop window (GTK 3 and WebKitGTK 4.1): only the executable links it, so
# that the library and the tests stay free of GTK.
pkg_check_modules(DESKTOP_WEBVIEW REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)

function(corvanite_add_desktop target)
  file(GLOB desktop_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/desktop/*.cc)
  target_sources(${target} PRIVATE ${desktop_sources})
  target_link_libraries(${target} PRIVATE PkgConfig::DESKTOP_WEBVIEW)
endfunction()
