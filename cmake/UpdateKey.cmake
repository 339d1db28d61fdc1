# The update public key is compiled into the program, so a malformed one must stop the build:
# at run time it would only show as every update check failing before it starts. Whether a text
# is a key is for the program's own reader (base/minisign) to say, so the check is a build step
# that runs it (tools/update-key-check) before the configuration's source is compiled.
#
# velarind_use_update_key(TARGET SOURCE KEY WHAT): SOURCE, a source of TARGET compiled in the
# current folder, includes "update_key.h", which defines VELARIND_UPDATE_PUBKEY_TEXT as KEY. The
# header is written only once the check has accepted KEY; otherwise the build stops there with
# a message naming WHAT and what is wrong with it.
function(velarind_use_update_key target source key what)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/update-key")
  set(key_file "${dir}/key.txt")
  set(header "${dir}/update_key.h")
  # Written only when the key changed, so that a new key, and only a new key, checks and
  # compiles the configuration again.
  set(old_key "")
  if(EXISTS "${key_file}")
    file(READ "${key_file}" old_key)
  endif()
  if(NOT EXISTS "${key_file}" OR NOT old_key STREQUAL "${key}")
    file(WRITE "${key_file}" "${key}")
  endif()
  add_custom_command(
    OUTPUT "${header}"
    COMMAND velarind_update_key_check "${what}" "${key_file}" "${header}"
    DEPENDS velarind_update_key_check "${key_file}"
    COMMENT "Checking ${what}"
    VERBATIM)
  # A target of its own, so that the check waits for the tool alone and not for everything
  # TARGET links.
  add_custom_target(${target}_update_key DEPENDS "${header}")
  add_dependencies(${target} ${target}_update_key)
  set_property(SOURCE "${source}" APPEND PROPERTY INCLUDE_DIRECTORIES "${dir}")
  set_property(SOURCE "${source}" APPEND PROPERTY OBJECT_DEPENDS "${header}")
endfunction()
