# Writes every file of the front-end build (DIST_DIR) into one C++ source (OUTPUT)
# as byte arrays with their request paths and MIME types.
# Run as: cmake -DDIST_DIR=... -DOUTPUT=... -P embed_assets.cmake
cmake_minimum_required(VERSION 3.25)

file(GLOB_RECURSE files RELATIVE ${DIST_DIR} ${DIST_DIR}/*)
list(SORT files)
if(NOT "index.html" IN_LIST files)
  message(FATAL_ERROR "the front-end build has no index.html in ${DIST_DIR}")
endif()

set(types_html "text/html")
set(types_js "text/javascript")
set(types_mjs "text/javascript")
set(types_css "text/css")
set(types_json "application/json")
set(types_map "application/json")
set(types_svg "image/svg+xml")
set(types_png "image/png")
set(types_jpg "image/jpeg")
set(types_jpeg "image/jpeg")
set(types_gif "image/gif")
set(types_webp "image/webp")
set(types_ico "image/x-icon")
set(types_woff "font/woff")
set(types_woff2 "font/woff2")
set(types_ttf "font/ttf")
set(types_txt "text/plain")
set(types_wasm "application/wasm")

set(arrays "")
set(entries "")
set(index 0)
foreach(file IN LISTS files)
  file(READ ${DIST_DIR}/${file} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  # Bytes as "0x.." separated by commas, 32 to a line.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
  if(size EQUAL 0)
    set(bytes "0")
  endif()
  string(APPEND arrays "alignas(8) const unsigned char kAsset${index}[] = {\n${bytes}\n};\n")

  get_filename_component(extension ${file} LAST_EXT)
  string(TOLOWER "${extension}" extension)
  string(SUBSTRING "${extension}" 1 -1 extension)
  set(mime "${types_${extension}}")
  if(NOT mime)
    set(mime "application/octet-stream")
  endif()
  string(APPEND entries
    "    {\"/${file}\", \"${mime}\", {reinterpret_cast<const char*>(kAsset${index}), ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(source "// Generated from the front-end build by cmake/embed_assets.cmake. Do not edit.
#include \"platform/embedded_assets.h\"

namespace corvanite::detail {
namespace {
${arrays}}  // namespace

const EmbeddedAsset kEmbeddedAssets[] = {
${entries}};
const std::size_t kEmbeddedAssetCount = ${index};

}  // namespace corvanite::detail
")
file(WRITE ${OUTPUT}.tmp "${source}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
