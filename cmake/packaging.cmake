# Install rules (the plug-in into the player's Visualization directory, vpgls-play into bin)
# and CPack's .deb. Included from player/CMakeLists.txt and from the top level; runs once.
include(GNUInstallDirs)

if(NOT DEFINED VPGLS_PLUGIN_DIR)
  set(vpgls_default_plugin_dir "${CMAKE_INSTALL_LIBDIR}/xmms/Visualization")
  find_program(VPGLS_XMMS_CONFIG xmms-config)
  if(VPGLS_XMMS_CONFIG)
    execute_process(COMMAND ${VPGLS_XMMS_CONFIG} --visualization-plugin-dir
      OUTPUT_VARIABLE vpgls_xmms_dir OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE vpgls_xmms_rc)
    if(vpgls_xmms_rc EQUAL 0 AND vpgls_xmms_dir)
      set(vpgls_default_plugin_dir "${vpgls_xmms_dir}")
    endif()
  endif()
  set(VPGLS_PLUGIN_DIR "${vpgls_default_plugin_dir}" CACHE PATH
    "Where the player's visualisation plug-ins go (relative paths are under the install prefix)")
endif()

get_property(vpgls_packaging_done GLOBAL PROPERTY VPGLS_PACKAGING_DONE)
if(vpgls_packaging_done OR NOT TARGET vpgls)
  return()
endif()
set_property(GLOBAL PROPERTY VPGLS_PACKAGING_DONE TRUE)

install(TARGETS vpgls LIBRARY DESTINATION "${VPGLS_PLUGIN_DIR}" COMPONENT runtime)
if(TARGET vpgls-play)
  install(TARGETS vpgls-play RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT runtime)
endif()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "vpgls")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "Vendrake Pairglass developers <vpgls@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # needs dpkg-shlibdeps (dpkg-dev)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Vendrake Pairglass: a stereo scope visualisation plug-in for XMMS, with vpgls-play,\n a small stand-in player that runs it on a demo signal or an audio file.")
set(CPACK_STRIP_FILES OFF)
include(CPack)
