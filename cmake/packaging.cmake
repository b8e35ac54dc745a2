# SPDX-License-Identifier: GPL-2.0-or-later
# Install rules (the plug-in's front and body, the player, its manual page, the copyright and
# changelog), the Debian package CPack builds from them (cpack -G DEB) and the tests of both. Included once,
# at the end of the top-level CMakeLists.txt, when every target exists. VPGLS_PLUGIN_DIR is
# chosen there, before the player compiles it in.
set(VPGLS_MAINTAINER "Vendrake Pairglass maintainers <maintainers@vpgls.example.org>" CACHE STRING
  "The package's maintainer, also the signer of its changelog")
find_program(VPGLS_GZIP gzip REQUIRED)

install(TARGETS vpgls vpgls_body LIBRARY DESTINATION "${VPGLS_PLUGIN_DIR}")
if(TARGET vpgls-play)
  install(TARGETS vpgls-play RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()

# Manual pages, the changelog in Debian's form and the copyright, compressed as Debian wants
# (gzip -9n: no name or time stamp, so the package is reproducible).
set(vpgls_doc_dir ${CMAKE_CURRENT_BINARY_DIR}/packaging)
set(vpgls_doc_outputs "")
foreach(program vpgls-play)
  if(TARGET ${program})
    set(page ${PROJECT_SOURCE_DIR}/man/${program}.1)
    add_custom_command(OUTPUT ${vpgls_doc_dir}/${program}.1.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${vpgls_doc_dir}
      COMMAND sh -c "\"$1\" -9n -c \"$2\" >\"$3\"" sh ${VPGLS_GZIP} ${page} ${vpgls_doc_dir}/${program}.1.gz
      DEPENDS ${page} VERBATIM)
    list(APPEND vpgls_doc_outputs ${vpgls_doc_dir}/${program}.1.gz)
    install(FILES ${vpgls_doc_dir}/${program}.1.gz DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  endif()
endforeach()
add_custom_command(OUTPUT ${vpgls_doc_dir}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${vpgls_doc_dir}
  COMMAND ${PROJECT_SOURCE_DIR}/packaging/debian-changelog.sh ${PROJECT_SOURCE_DIR}/CHANGELOG.md
    ${PROJECT_NAME} ${PROJECT_VERSION} ${VPGLS_MAINTAINER} ${vpgls_doc_dir}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/packaging/debian-changelog.sh
  VERBATIM)
add_custom_target(vpgls_docs ALL DEPENDS ${vpgls_doc_outputs} ${vpgls_doc_dir}/changelog.gz)
install(FILES ${vpgls_doc_dir}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/copyright
  DESTINATION "${CMAKE_INSTALL_DOCDIR}")

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "${PROJECT_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "${VPGLS_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # needs dpkg-shlibdeps (dpkg-dev)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack opens each line with a space; lintian wants every line within 80 columns.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[A window of 240 x 240 pixels shows, for each block of stereo PCM, the
first left and right sample as a vector with a ray, over a fading trail of
the last 40 pairs and a grid with red centre axes. XMMS finds the plug-in
in its system directory.

vpgls-play runs the plug-in as XMMS does, on what the desktop plays (the
sound server's monitor), a live stream, a demo signal or an audio file,
and can write the window's pictures.]=])
include(CPack)

if(VPGLS_BUILD_TESTS)
  foreach(program vpgls-play)
    if(TARGET ${program})
      string(REPLACE "-" "_" test_name "man_${program}")
      add_test(NAME ${test_name}
        COMMAND ${PROJECT_SOURCE_DIR}/man/check-man.sh $<TARGET_FILE:${program}> ${PROJECT_SOURCE_DIR}/man/${program}.1)
      set_tests_properties(${test_name} PROPERTIES LABELS "docs" TIMEOUT 60)
    endif()
  endforeach()
  add_test(NAME spdx_script COMMAND ${PROJECT_SOURCE_DIR}/packaging/spdx_test.sh ${PROJECT_SOURCE_DIR})
  set_tests_properties(spdx_script PROPERTIES LABELS "docs" TIMEOUT 60)
  # The package scripts' wait for the package manager's lock, on a private package database.
  add_test(NAME dpkg_lock_script COMMAND ${PROJECT_SOURCE_DIR}/packaging/dpkg_lock_test.sh ${PROJECT_SOURCE_DIR})
  set_tests_properties(dpkg_lock_script PROPERTIES LABELS "package" TIMEOUT 120)
  # CI's last check against X servers of the run and of others side by side.
  add_test(NAME x11_leftovers_script COMMAND ${PROJECT_SOURCE_DIR}/packaging/x11_leftovers_test.sh ${PROJECT_SOURCE_DIR})
  set_tests_properties(x11_leftovers_script PROPERTIES LABELS "window" TIMEOUT 120)
  add_test(NAME install_prefix
    COMMAND ${PROJECT_SOURCE_DIR}/packaging/install_test.sh ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  # It compiles: run alone, so that its load does not skew the timed tests beside it.
  set_tests_properties(install_prefix PROPERTIES LABELS "package" TIMEOUT 900 RUN_SERIAL TRUE)
endif()
