# Install layout and packages: a Debian package on Linux, a zip on Windows.
#
# Included before the subdirectories, which install into the folders named here.

include(GNUInstallDirs)
if(WIN32)
  # A zip to unpack anywhere: the programs at its top, README.txt, LICENSE.txt and examples/
  # beside them.
  set(CMAKE_INSTALL_BINDIR .)
  set(CMAKE_INSTALL_DOCDIR .)
endif()
if(MINGW)
  # Link the C++ runtime in, so that the zip holds no DLLs and the programs run from any folder.
  add_link_options(-static)
endif()

# What goes with the programs besides the manual pages (docs/).
if(WIN32)
  # Texts for Windows users, with CR LF line ends, made at build time from the sources: the
  # README for Windows, the licence, and the examples' report and morvel.out as morvel.exe
  # writes them (with this build's banner), so that `fc /b` against a run of one's own
  # compares equal.
  set(windows_texts)
  function(morvel_crlf_text source output)
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DIN=${source} -DOUT=${output} ${ARGN}
        -P ${PROJECT_SOURCE_DIR}/cmake/CrLf.cmake
      DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/CrLf.cmake
      COMMENT "Writing ${output} with CR LF line ends" VERBATIM)
    set(windows_texts ${windows_texts} ${output} PARENT_SCOPE)
  endfunction()
  set(texts ${PROJECT_BINARY_DIR}/windows-texts)
  morvel_crlf_text(${PROJECT_SOURCE_DIR}/docs/windows_readme.txt ${texts}/README.txt)
  morvel_crlf_text(${PROJECT_SOURCE_DIR}/LICENSE ${texts}/LICENSE.txt)
  # The examples' README in Windows' terms, in place of the source tree's README.md.
  morvel_crlf_text(${PROJECT_SOURCE_DIR}/docs/windows_examples_readme.txt
    ${texts}/examples/README.txt)
  foreach(example narrowband broadband)
    morvel_crlf_text(${PROJECT_SOURCE_DIR}/examples/${example}/report.txt
      ${texts}/examples/${example}/report.txt
      "-DAUTHOR=${MORVEL_AUTHOR}" "-DCONTACT=${MORVEL_CONTACT}")
    morvel_crlf_text(${PROJECT_SOURCE_DIR}/examples/${example}/morvel.out
      ${texts}/examples/${example}/morvel.out)
  endforeach()
  add_custom_target(windows_texts ALL DEPENDS ${windows_texts})

  # The zip: the programs (installed by their folders: morvel.exe, make_signal.exe; to_pairs.exe
  # and peak_law.exe go beside them), these texts, and the examples' inputs as they are.
  install(FILES ${texts}/README.txt ${texts}/LICENSE.txt DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(DIRECTORY examples DESTINATION ${CMAKE_INSTALL_DOCDIR} PATTERN .gitignore EXCLUDE
    PATTERN report.txt EXCLUDE PATTERN morvel.out EXCLUDE PATTERN README.md EXCLUDE)
  install(DIRECTORY ${texts}/examples DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  # The licence in Debian's machine-readable copyright format, made from LICENSE: the
  # copyright line becomes the Copyright field, the permission text the licence's body
  # (indented one blank; an empty line is written as a lone full stop).
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
  if(NOT license_text MATCHES "Copyright \\(c\\) ([^\n]+)\n+(Permission[^\n]*\n.*)$")
    message(FATAL_ERROR "LICENSE has no copyright line followed by the permission text")
  endif()
  set(license_holders "${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_2}" license_body)
  string(REPLACE "\n\n" "\n.\n" license_body "${license_body}")
  string(REPLACE "\n" "\n " license_body "${license_body}")
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/copyright @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: @PROJECT_NAME@
Upstream-Contact: @MORVEL_AUTHOR@ <@MORVEL_CONTACT@>
Source: @PROJECT_HOMEPAGE_URL@

Files: *
Copyright: @license_holders@
License: Expat
 @license_body@
")
  install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The packages: `cpack -G DEB` in the build folder on Linux, `cpack -G ZIP` on Windows.
set(CPACK_PACKAGE_CONTACT "${MORVEL_AUTHOR} <${MORVEL_CONTACT}>")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # morvel-1.0-win32.zip or morvel-1.0-win64.zip, holding the files themselves, no folder.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "\
morvel reads a text file of (time s, acceleration G) pairs, removes the mean,
finds the signal's peaks and reports the standard deviation (sigma), the
highest excursion in sigma and how many peaks exceed 3 and 4 sigma. It writes
the probability density of the peak heights in 0.25-sigma bins to morvel.out,
to compare with theory (Rayleigh for narrowband random vibration) or with
earlier runs: every figure is exact IEEE double arithmetic.
The tools beside it: to_pairs turns spreadsheet and acquisition exports
(headers, commas or semicolons, decimal commas, several channels, UTF-16)
into the pairs morvel reads; make_signal writes synthetic test signals;
peak_law reads a recording of any length and tells whether its peaks follow
the Gaussian law of that very signal (Rayleigh, Rice and the law of the
sampled signal), with an SVG picture; plot_density draws that picture.")
  # morvel is linked statically; the other programs use the C++ runtime. dpkg-shlibdeps reads
  # the libraries they need from the programs themselves (cpack finds the programs with
  # `file`); without either tool the libraries are stated here.
  find_program(MORVEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
  find_program(MORVEL_FILE file)
  mark_as_advanced(MORVEL_DPKG_SHLIBDEPS MORVEL_FILE)
  if(MORVEL_DPKG_SHLIBDEPS AND MORVEL_FILE)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 11)")
  endif()
  # Manual pages are installed as they are and compressed in the package only.
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/CompressManPages.cmake)
endif()
include(CPack)
