# SPDX-License-Identifier: GPL-2.0-or-later
# vpgls_plugin_dir_definitions(<target>): where an installed program looks for the plug-in, as
# the compile definitions of the loader's search: VPGLS_PLUGIN_DIR_FROM_BIN, the configured
# directory relative to the programs' own (so that it follows the prefix they are installed
# under, and a package unpacked anywhere works); VPGLS_PLUGIN_DIR_ABS, the configured directory
# when it is absolute, else empty.
function(vpgls_plugin_dir_definitions target)
  if(IS_ABSOLUTE "${VPGLS_PLUGIN_DIR}")
    set(abs "${VPGLS_PLUGIN_DIR}")
    set(dir "${VPGLS_PLUGIN_DIR}")
  else()
    set(abs "")
    set(dir "${CMAKE_INSTALL_PREFIX}/${VPGLS_PLUGIN_DIR}")
  endif()
  file(RELATIVE_PATH from_bin "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}" "${dir}")
  target_compile_definitions(${target} PRIVATE
    VPGLS_PLUGIN_DIR_FROM_BIN="${from_bin}"
    VPGLS_PLUGIN_DIR_ABS="${abs}")
endfunction()
