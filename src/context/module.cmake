# The embedded asset table's data: every file of offline/ compressed by velarind_asset_table into
# a source in the build folder.
file(GLOB_RECURSE _velarind_frontend_files CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/offline/*")
set(_velarind_asset_source "${PROJECT_BINARY_DIR}/src/generated/embedded_asset_files.cpp")
add_custom_command(
  OUTPUT "${_velarind_asset_source}"
  COMMAND velarind_asset_table "${_velarind_asset_source}" "${PROJECT_SOURCE_DIR}/offline"
  DEPENDS velarind_asset_table ${_velarind_frontend_files}
  COMMENT "Compressing the built-in pages"
  VERBATIM)
target_sources(velarind_program PRIVATE "${_velarind_asset_source}")
