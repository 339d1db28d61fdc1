# The default window icon: icons/icon.ico's 256x256 image, turned into RGBA pixels at build time.
set(_window_icon_ico "${PROJECT_SOURCE_DIR}/icons/icon.ico")
set(_window_icon_cpp "${PROJECT_BINARY_DIR}/src/generated/context/window_icon_pixels.cpp")
add_custom_command(
  OUTPUT "${_window_icon_cpp}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${PROJECT_BINARY_DIR}/src/generated/context"
  COMMAND velarind_icon_pixels cpp "${_window_icon_ico}" "${_window_icon_cpp}"
  DEPENDS velarind_icon_pixels "${_window_icon_ico}"
  COMMENT "Generating the window icon's pixels"
  VERBATIM)
target_sources(velarind_program PRIVATE "${_window_icon_cpp}")

# The icon's images as PNG files for the hicolor icon theme, installed beside the desktop entry.
set(_icon_png_dir "${PROJECT_BINARY_DIR}/icons/png")
set(_icon_pngs)
foreach(_size 256 64 48 32 24 16)
  list(APPEND _icon_pngs "${_icon_png_dir}/${_size}.png")
endforeach()
add_custom_command(
  OUTPUT ${_icon_pngs}
  COMMAND velarind_icon_pixels png "${_window_icon_ico}" "${_icon_png_dir}"
  DEPENDS velarind_icon_pixels "${_window_icon_ico}"
  COMMENT "Generating the icon's PNG images"
  VERBATIM)
add_custom_target(velarind_icon_pngs ALL DEPENDS ${_icon_pngs})
foreach(_size 256 64 48 32 24 16)
  install(FILES "${_icon_png_dir}/${_size}.png"
          DESTINATION "share/icons/hicolor/${_size}x${_size}/apps"
          RENAME "app.velarind.desktop.png")
endforeach()
install(FILES "${CMAKE_CURRENT_LIST_DIR}/app.velarind.desktop.desktop" DESTINATION share/applications)
