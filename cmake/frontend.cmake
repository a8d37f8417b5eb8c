# The front end: `npm ci` when the lock file changed, the type check and the Vite
# build into ${CMAKE_BINARY_DIR}/dist when anything under ui/ changed, and the
# built files embedded into corvanite_platform as a generated C++ source.
find_program(NPM_EXECUTABLE npm REQUIRED)

set(UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(UI_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
set(UI_INSTALLED ${UI_DIR}/node_modules/.package-lock.json)
set(UI_BUILT ${CMAKE_BINARY_DIR}/ui-build.stamp)
set(UI_EMBEDDED ${CMAKE_BINARY_DIR}/generated/embedded_assets_data.cc)

file(GLOB_RECURSE UI_SOURCES CONFIGURE_DEPENDS ${UI_DIR}/src/* ${UI_DIR}/public/*)
set(UI_CONFIG ${UI_DIR}/index.html ${UI_DIR}/vite.config.ts ${UI_DIR}/tsconfig.json ${UI_DIR}/package.json)

# npm ci leaves node_modules/.package-lock.json behind: newer than the lock file
# until the lock file changes again.
add_custom_command(
  OUTPUT ${UI_INSTALLED}
  COMMAND ${CMAKE_COMMAND} -E env PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
          ${NPM_EXECUTABLE} ci --no-audit --no-fund --loglevel=error
  DEPENDS ${UI_DIR}/package-lock.json ${UI_DIR}/package.json
  WORKING_DIRECTORY ${UI_DIR}
  COMMENT "Installing the front end's packages (npm ci)"
  VERBATIM)

add_custom_command(
  OUTPUT ${UI_BUILT}
  BYPRODUCTS ${UI_DIST_DIR}/index.html ${UI_DIST_DIR}/index.js ${UI_DIST_DIR}/index.css
  COMMAND ${UI_DIR}/node_modules/.bin/tsc --noEmit -p ${UI_DIR}
  COMMAND ${UI_DIR}/node_modules/.bin/vite build --outDir ${UI_DIST_DIR} --emptyOutDir --logLevel warn
  COMMAND ${CMAKE_COMMAND} -E touch ${UI_BUILT}
  DEPENDS ${UI_INSTALLED} ${UI_SOURCES} ${UI_CONFIG}
  WORKING_DIRECTORY ${UI_DIR}
  COMMENT "Building the front end (Vite)"
  VERBATIM)

add_custom_command(
  OUTPUT ${UI_EMBEDDED}
  COMMAND ${CMAKE_COMMAND} -DDIST_DIR=${UI_DIST_DIR} -DOUTPUT=${UI_EMBEDDED}
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cmake
  DEPENDS ${UI_BUILT} ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cmake
  COMMENT "Embedding the built front end"
  VERBATIM)

target_sources(corvanite_platform PRIVATE ${UI_EMBEDDED})
