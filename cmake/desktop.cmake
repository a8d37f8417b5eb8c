# The desktop window (GTK 3 and WebKitGTK 4.1), built as a module that the executable
# loads only when a window is opened (platform/desktop_loader.h), so that the browser
# host, the library and the tests never map GTK or WebKit. The module's references to
# the back end are resolved against the executable, which holds all of it and exports
# its symbols: there is one back end (its state, its embedded front end) either way.
pkg_check_modules(DESKTOP_WEBVIEW REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)

function(corvanite_add_desktop target)
  file(GLOB desktop_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/desktop/*.cc)
  add_library(corvanite_desktop MODULE ${desktop_sources})
  # corvanite-desktop.so, beside the executable, where the loader looks for it.
  set_target_properties(corvanite_desktop PROPERTIES
    PREFIX ""
    OUTPUT_NAME corvanite-desktop
    LIBRARY_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:${target}>)
  # The window belongs to the platform layer: it sees the headers of the platform
  # library and of the layers below it that it uses.
  target_include_directories(corvanite_desktop PRIVATE
    $<TARGET_PROPERTY:corvanite_platform,INTERFACE_INCLUDE_DIRECTORIES>
    $<TARGET_PROPERTY:corvanite_model,INTERFACE_INCLUDE_DIRECTORIES>)
  target_link_libraries(corvanite_desktop PRIVATE PkgConfig::DESKTOP_WEBVIEW nlohmann_json::nlohmann_json)
  # Building or running the executable always has the module at hand.
  add_dependencies(${target} corvanite_desktop)
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
endfunction()
